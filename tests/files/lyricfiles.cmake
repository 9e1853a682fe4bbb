# Tests of the timed lyric text, the lyric import formats and the song container.
quindo_test(test_eprofile SOURCES test_eprofile.cpp LIBS quindo_files)
quindo_test(test_lyricfile SOURCES test_lyricfile.cpp LIBS quindo_files)
quindo_test(test_lyricimport SOURCES test_lyricimport.cpp LIBS quindo_files)
