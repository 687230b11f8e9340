# The bookmark pane and the tree filter it shares with the history and download panes.
target_sources(kv_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/Kv_Widget_Bookmark.h ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/Kv_Widget_Bookmark.cpp)
