add_executable(bench_video ${CMAKE_CURRENT_SOURCE_DIR}/bench_video.cpp)
target_link_libraries(bench_video PRIVATE quindo_video Qt6::Gui)
