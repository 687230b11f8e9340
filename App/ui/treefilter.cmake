# The tree search shared by the bookmark, history and download panes.
target_sources(kv_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/MulSortFilterProxyModel.h
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/MulSortFilterProxyModel.cpp)
