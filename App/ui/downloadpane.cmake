# The download pane, its list model and row painter.
target_sources(kv_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/Kv_Widget_Download.h ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/Kv_Widget_Download.cpp)
