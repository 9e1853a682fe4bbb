# libFuzzer target for the in-memory audio decoders.
add_executable(fuzz_audio_source ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_audio_source.cpp)
target_compile_options(fuzz_audio_source PRIVATE -fsanitize=fuzzer,address)
target_link_options(fuzz_audio_source PRIVATE -fsanitize=fuzzer,address)
target_link_libraries(fuzz_audio_source PRIVATE quindo_audio)
