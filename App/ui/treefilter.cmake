# The tree search shared by the bookmark, history and download panes, and the icons the three panes share.
target_sources(kv_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/MulSortFilterProxyModel.h
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/MulSortFilterProxyModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/resources/panes/panes.qrc)
