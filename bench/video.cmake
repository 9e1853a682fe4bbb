add_executable(bench_video ${CMAKE_CURRENT_SOURCE_DIR}/bench_video.cpp)
target_link_libraries(bench_video PRIVATE quindo_video Qt6::Gui)
# Rendering a generated song to MP4 (time per song second, memory, reused frames).
add_executable(bench_render ${CMAKE_CURRENT_SOURCE_DIR}/bench_render.cpp)
target_link_libraries(bench_render PRIVATE quindo_video Qt6::Gui PkgConfig::QUINDO_FFMPEG)
