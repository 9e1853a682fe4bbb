# Fuzz targets for the tag block reader and the lyrics envelope reader. The
# sources under test are compiled into each target so that they carry the
# coverage and sanitizer instrumentation.
set(_songio_src
  ${PROJECT_SOURCE_DIR}/src/files/lyrics3tag.cpp
  ${PROJECT_SOURCE_DIR}/src/files/mp3lyrics.cpp
  ${PROJECT_SOURCE_DIR}/src/files/fileio.cpp
  ${PROJECT_SOURCE_DIR}/src/files/zlibio.cpp)
foreach(t fuzz_lyrics3tag fuzz_mp3envelope)
  add_executable(${t} ${CMAKE_CURRENT_LIST_DIR}/${t}.cpp ${_songio_src})
  target_compile_options(${t} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -g -O1)
  target_link_options(${t} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_include_directories(${t} PRIVATE ${PROJECT_SOURCE_DIR}/src/files)
  target_link_libraries(${t} PRIVATE quindo_text Qt6::Core ZLIB::ZLIB)
endforeach()
