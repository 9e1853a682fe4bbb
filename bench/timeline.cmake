add_executable(bench_timeline ${CMAKE_CURRENT_SOURCE_DIR}/bench_timeline.cpp)
target_link_libraries(bench_timeline PRIVATE quindo_gui)
