# Tests of the timed lyric text, the lyric import formats and the song container.
quindo_test(test_eprofile SOURCES test_eprofile.cpp LIBS quindo_files)
