# Tag blocks, lyrics inside song files and the song flows.
quindo_test(test_songio SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/test_lyrics3tag.cpp ${CMAKE_CURRENT_LIST_DIR}/test_mp3lyrics.cpp
  LIBS quindo_files)
# Inputs that once broke a reader, named after the fault.
target_compile_definitions(test_songio PRIVATE SONGIO_DATA_DIR="${CMAKE_CURRENT_LIST_DIR}/data")
