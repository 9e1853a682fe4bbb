# Tag blocks at the end of song files and the lyrics stored inside them.
target_sources(quindo_files PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/lyrics3tag.cpp ${CMAKE_CURRENT_LIST_DIR}/lyrics3tag.h
  ${CMAKE_CURRENT_LIST_DIR}/mp3lyrics.cpp ${CMAKE_CURRENT_LIST_DIR}/mp3lyrics.h)
