add_executable(bench_timing ${CMAKE_CURRENT_SOURCE_DIR}/bench_timing.cpp)
target_link_libraries(bench_timing PRIVATE quindo_gui quindo_editor)
