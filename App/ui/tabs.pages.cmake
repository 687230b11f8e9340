# The tab widget: it holds the window's pages.
target_sources(kv_browser PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Kv_Widget_TabWidget.h ${CMAKE_CURRENT_LIST_DIR}/Kv_Widget_TabWidget.cpp)
