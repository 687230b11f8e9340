# The bookmark pane: the store's tree with its search, menus, dialogs, HTML import and export.
find_package(Qt5 5.15 REQUIRED COMPONENTS Concurrent)
target_sources(kv_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/Kv_Widget_Bookmark.h ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/Kv_Widget_Bookmark.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/Kv_Widget_Bookmark.ui
  ${CMAKE_CURRENT_LIST_DIR}/resources/bookmarkpane/bookmarkpane.qrc)
target_link_libraries(kv_ui PUBLIC Qt5::Concurrent)
