# The timeline surface in its scroll box (offscreen).
quindo_test(test_timelinewidget GUI SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_timelinewidget.cpp LIBS quindo_gui quindo_editor)
quindo_test(test_mainwindow_timing GUI SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_mainwindow_timing.cpp LIBS quindo_gui)
