# The timeline surface in its scroll box (offscreen).
quindo_test(test_timelinewidget GUI SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_timelinewidget.cpp LIBS quindo_gui quindo_editor)
