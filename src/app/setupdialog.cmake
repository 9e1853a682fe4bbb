# The settings dialog (a widget, so it lives in the GUI library) and the main
# window's command that opens it.
target_sources(quindo_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SettingsDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SettingsDialog.h
  ${CMAKE_CURRENT_LIST_DIR}/MainWindowSetup.cpp)
