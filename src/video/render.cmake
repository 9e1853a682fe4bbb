# Rendering a timed song to an MP4 file: frames from the karaoke painter, sound
# from the editor's decoders, encoded with FFmpeg's libraries (libx264, AAC).
pkg_check_modules(QUINDO_FFMPEG REQUIRED IMPORTED_TARGET GLOBAL libavformat libavcodec libswscale libswresample libavutil)
find_package(Threads REQUIRED)
target_sources(quindo_video PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/karaokerenderer.cpp ${CMAKE_CURRENT_LIST_DIR}/karaokerenderer.h
  ${CMAKE_CURRENT_LIST_DIR}/soundtrackreader.cpp ${CMAKE_CURRENT_LIST_DIR}/soundtrackreader.h
  ${CMAKE_CURRENT_LIST_DIR}/videoencoder.cpp ${CMAKE_CURRENT_LIST_DIR}/videoencoder.h)
target_link_libraries(quindo_video PUBLIC quindo_audio Threads::Threads PRIVATE PkgConfig::QUINDO_FFMPEG)
