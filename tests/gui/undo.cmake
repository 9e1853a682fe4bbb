# The main window's undo menu, unsaved-work question and crash recovery (offscreen).
add_executable(recovery_crash_helper ${CMAKE_CURRENT_SOURCE_DIR}/recovery_crash_helper.cpp)
target_link_libraries(recovery_crash_helper PRIVATE quindo_gui quindo_editor)
quindo_test(test_mainwindow_undo GUI SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_mainwindow_undo.cpp LIBS quindo_gui quindo_editor)
target_compile_definitions(test_mainwindow_undo PRIVATE RECOVERY_HELPER="$<TARGET_FILE:recovery_crash_helper>")
add_dependencies(test_mainwindow_undo recovery_crash_helper)
# ... and with the song commands on real MP3 files.
quindo_test(test_undo_songs GUI SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_undo_songs.cpp LIBS quindo_gui quindo_audio_fixtures)
