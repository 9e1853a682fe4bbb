# Tests of the lyric formats of other programs.
quindo_test(test_lyricformats SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_lyricformats.cpp LIBS quindo_files)
quindo_test(test_formats_cli SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_formats_cli.cpp LIBS quindo_files)
target_compile_definitions(test_formats_cli PRIVATE QUINDO_CLI_PATH="$<TARGET_FILE:quindo-cli>")
add_dependencies(test_formats_cli quindo-cli)
target_compile_definitions(test_lyricformats PRIVATE QUINDO_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}/data")
