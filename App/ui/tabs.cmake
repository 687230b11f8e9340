# The tab bar, its tab style and preview, with their icons.
target_sources(kv_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TabWidgetCmd.h
  ${CMAKE_CURRENT_LIST_DIR}/Kv_Control_TabBar.h ${CMAKE_CURRENT_LIST_DIR}/Kv_Control_TabBar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Kv_TabbarShapeStyle.h ${CMAKE_CURRENT_LIST_DIR}/Kv_TabbarShapeStyle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Kv_Widget_TabThumbnail.h ${CMAKE_CURRENT_LIST_DIR}/Kv_Widget_TabThumbnail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Kv_Widget_TabThumbnail.ui
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/BookmarkData.h
  ${CMAKE_CURRENT_LIST_DIR}/resources/tabs/tabs.qrc)
