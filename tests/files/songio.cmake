# Tag blocks, lyrics inside song files and the song flows.
quindo_test(test_songio SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/test_lyrics3tag.cpp ${CMAKE_CURRENT_LIST_DIR}/test_mp3lyrics.cpp
  LIBS quindo_files)
# Inputs that once broke a reader, named after the fault.
target_compile_definitions(test_songio PRIVATE SONGIO_DATA_DIR="${CMAKE_CURRENT_LIST_DIR}/data")
quindo_test(test_songio_cli SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_songio_cli.cpp LIBS quindo_files)
target_compile_definitions(test_songio_cli PRIVATE QUINDO_CLI_PATH="$<TARGET_FILE:quindo-cli>")
add_dependencies(test_songio_cli quindo-cli)
quindo_test(test_songflow SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_songflow.cpp LIBS quindo_songflow)
quindo_test(test_mainwindow_songs GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_mainwindow_songs.cpp LIBS quindo_gui)
