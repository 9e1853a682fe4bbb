# The settings dialog (a widget, so it lives in the GUI library).
target_sources(quindo_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SettingsDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SettingsDialog.h)
