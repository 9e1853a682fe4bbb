# Export and import of lyric files of other programs: the flow without dialogs
# (QtCore, the undo history) and the window's menu items and drops.
add_library(quindo_lyricexchange STATIC ${CMAKE_CURRENT_LIST_DIR}/lyricexchangeflow.cpp ${CMAKE_CURRENT_LIST_DIR}/lyricexchangeflow.h)
target_include_directories(quindo_lyricexchange PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(quindo_lyricexchange PUBLIC quindo_app quindo_files quindo_editor quindo_text quindo_lyrics Qt6::Core)
target_link_libraries(quindo_gui PUBLIC quindo_lyricexchange)
target_sources(quindo_gui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/LyricExchangeActions.cpp ${CMAKE_CURRENT_LIST_DIR}/LyricExchangeActions.h)
