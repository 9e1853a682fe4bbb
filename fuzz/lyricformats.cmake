# libFuzzer targets for the readers of the lyric formats of other programs.
set(QUINDO_FORMAT_FUZZERS fuzz_format_lrc fuzz_format_ass fuzz_format_ttml fuzz_format_vtt fuzz_format_srt)
foreach(t IN LISTS QUINDO_FORMAT_FUZZERS)
  add_executable(${t} ${CMAKE_CURRENT_LIST_DIR}/lyricformats/${t}.cpp)
  target_compile_options(${t} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_options(${t} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_libraries(${t} PRIVATE quindo_files)
endforeach()
