# The history pane and its row painter.
target_sources(kv_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/Kv_Widget_History.h ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/Kv_Widget_History.cpp)
