# The download pane, its list model and row painter, with their icons and row look.
target_sources(kv_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/DownloadListModel.h ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/DownloadListModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/DownloadItemListDelegate.h
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/DownloadItemListDelegate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/Kv_Widget_Download.h ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/Kv_Widget_Download.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/Kv_Widget_Download.ui
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/resources/downloadpane/downloadpane.qrc)
