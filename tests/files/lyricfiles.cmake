# Tests of the timed lyric text, the lyric import formats and the song container.
quindo_test(test_eprofile SOURCES test_eprofile.cpp LIBS quindo_files)
quindo_test(test_lyricfile SOURCES test_lyricfile.cpp LIBS quindo_files)
quindo_test(test_lyricimport SOURCES test_lyricimport.cpp LIBS quindo_files)
quindo_test(test_quindo_cli SOURCES test_quindo_cli.cpp LIBS quindo_files)
target_compile_definitions(test_quindo_cli PRIVATE QUINDO_CLI_PATH="$<TARGET_FILE:quindo-cli>")
add_dependencies(test_quindo_cli quindo-cli)
quindo_test(test_songaudio SOURCES test_songaudio.cpp LIBS quindo_files)
