# The song commands without their dialogs: opening, plus, back vocal, player,
# container save and the lyrics inside the song file. QtCore + QtNetwork.
add_library(quindo_songflow STATIC ${CMAKE_CURRENT_LIST_DIR}/songflow.cpp ${CMAKE_CURRENT_LIST_DIR}/songflow.h)
target_include_directories(quindo_songflow PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(quindo_songflow PUBLIC quindo_files quindo_audio quindo_text quindo_lyrics Qt6::Core Qt6::Network)
target_link_libraries(quindo_gui PUBLIC quindo_songflow)
# The main window's side of these commands.
target_sources(quindo_gui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/MainWindowSongs.cpp)
