# The history pane and its row painter (its icons are the panes' shared ones).
target_sources(kv_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/Kv_Widget_History.h ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/Kv_Widget_History.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/Kv_Widget_History.ui
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/AllDataDelegate.h ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/AllDataDelegate.cpp)
