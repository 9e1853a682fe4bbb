# Timed lyric text, lyric import formats and the song container.
target_sources(quindo_files PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/lyricfile.cpp ${CMAKE_CURRENT_LIST_DIR}/lyricfile.h
  ${CMAKE_CURRENT_LIST_DIR}/lyricimport.cpp ${CMAKE_CURRENT_LIST_DIR}/lyricimport.h
  ${CMAKE_CURRENT_LIST_DIR}/eprofile.cpp ${CMAKE_CURRENT_LIST_DIR}/eprofile.h
  ${CMAKE_CURRENT_LIST_DIR}/songaudio.cpp ${CMAKE_CURRENT_LIST_DIR}/songaudio.h
  ${CMAKE_CURRENT_LIST_DIR}/zlibio.cpp ${CMAKE_CURRENT_LIST_DIR}/zlibio.h)
