# libFuzzer targets for the lyric files and the song container. Built with
# clang++ and -DQUINDO_FUZZ=ON; scripts/fuzz.sh also instruments the libraries.
set(QUINDO_FILES_FUZZERS fuzz_eprofile fuzz_textforfind fuzz_binarylyrics fuzz_lrc fuzz_lyrictext)
foreach(t IN LISTS QUINDO_FILES_FUZZERS)
  add_executable(${t} ${CMAKE_CURRENT_LIST_DIR}/files/${t}.cpp)
  target_compile_options(${t} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_options(${t} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_libraries(${t} PRIVATE quindo_files)
endforeach()
