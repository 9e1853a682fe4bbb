# Tests of the lyric formats of other programs.
quindo_test(test_lyricformats SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_lyricformats.cpp LIBS quindo_files)
