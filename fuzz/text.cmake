# fuzz_oxt: dictionary extension archives and their XML files.
add_executable(fuzz_oxt ${CMAKE_CURRENT_LIST_DIR}/fuzz_oxt.cpp)
target_compile_options(fuzz_oxt PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(fuzz_oxt PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(fuzz_oxt PRIVATE quindo_text)
