# The history pane, its row painter and their icons.
target_sources(kv_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/Kv_Widget_History.h ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/Kv_Widget_History.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/Kv_Widget_History.ui
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/AllDataDelegate.h ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/AllDataDelegate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/resources/historypane/historypane.qrc)
