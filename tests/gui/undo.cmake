# The main window's undo menu and unsaved-work question (offscreen).
quindo_test(test_mainwindow_undo GUI SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_mainwindow_undo.cpp LIBS quindo_gui quindo_editor)
