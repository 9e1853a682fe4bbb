# Lyrics inside a song file and opening a song.
add_executable(bench_songio ${CMAKE_CURRENT_LIST_DIR}/bench_songio.cpp)
target_link_libraries(bench_songio PRIVATE quindo_songflow)
