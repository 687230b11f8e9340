# The bookmark bar and its folder menus.
target_sources(kv_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/Kv_Control_BkmkBar.h ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/Kv_Control_BkmkBar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/BookmarkMenu.h ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/BookmarkMenu.cpp)
