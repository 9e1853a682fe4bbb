quindo_test(test_setupdialog GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_setupdialog.cpp LIBS quindo_gui)
