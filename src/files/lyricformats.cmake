# Timed lyrics in the formats of other programs: LRC, Enhanced LRC, ASS, TTML,
# WebVTT, SRT over one lines -> words -> syllables model. QtCore only.
target_sources(quindo_files PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/lyricformats.h ${CMAKE_CURRENT_LIST_DIR}/lyricformatsutil.h
  ${CMAKE_CURRENT_LIST_DIR}/lyricdocument.cpp ${CMAKE_CURRENT_LIST_DIR}/lrcformat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/assformat.cpp ${CMAKE_CURRENT_LIST_DIR}/ttmlformat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/subtitleformats.cpp)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/lyricdocument.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS QUINDO_VERSION="${PROJECT_VERSION}")
# Export and import over files, shared by the editor and quindo-cli.
target_sources(quindo_files PRIVATE ${CMAKE_CURRENT_LIST_DIR}/lyricexchange.cpp ${CMAKE_CURRENT_LIST_DIR}/lyricexchange.h)
