quindo_test(test_lyricexchange_window GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_lyricexchange_window.cpp LIBS quindo_gui)
