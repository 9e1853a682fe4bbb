# bench_vocal: alignment, onsets, simulated taps and analysis time on a
# generated 4-minute song (backing, formant "voice", plus as MP3 with another
# encoder delay). Needs lame and ffmpeg (the independent decoder).
add_executable(bench_vocal ${CMAKE_CURRENT_SOURCE_DIR}/bench_vocal.cpp
  ${CMAKE_SOURCE_DIR}/tests/analysis/vocalfixture.cpp)
target_include_directories(bench_vocal PRIVATE ${CMAKE_SOURCE_DIR}/tests/analysis)
target_link_libraries(bench_vocal PRIVATE quindo_analysis quindo_editor Qt6::Core)
