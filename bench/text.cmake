# bench_text: clean-up, syllable division, dictionary discovery and the spell scan.
if(NOT TARGET quindo_oxtbuilder)
  pkg_check_modules(BENCH_LIBZIP REQUIRED IMPORTED_TARGET libzip)
  add_library(quindo_oxtbuilder STATIC ${PROJECT_SOURCE_DIR}/tests/text/oxtbuilder.cpp)
  target_include_directories(quindo_oxtbuilder PUBLIC ${PROJECT_SOURCE_DIR}/tests/text)
  target_link_libraries(quindo_oxtbuilder PUBLIC Qt6::Core PkgConfig::BENCH_LIBZIP)
endif()
add_executable(bench_text ${CMAKE_CURRENT_LIST_DIR}/bench_text.cpp)
target_link_libraries(bench_text PRIVATE quindo_gui quindo_text quindo_oxtbuilder)
