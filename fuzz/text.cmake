# fuzz_oxt: dictionary extension archives and their XML files. The archive
# reader is compiled into the target so that it is instrumented too.
pkg_check_modules(FUZZ_LIBZIP REQUIRED IMPORTED_TARGET libzip)
add_executable(fuzz_oxt ${CMAKE_CURRENT_LIST_DIR}/fuzz_oxt.cpp ${PROJECT_SOURCE_DIR}/src/text/oxtarchive.cpp
  ${PROJECT_SOURCE_DIR}/src/files/fileio.cpp)
target_include_directories(fuzz_oxt PRIVATE ${PROJECT_SOURCE_DIR}/src/text ${PROJECT_SOURCE_DIR}/src/files)
target_compile_options(fuzz_oxt PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(fuzz_oxt PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(fuzz_oxt PRIVATE Qt6::Core PkgConfig::FUZZ_LIBZIP)
