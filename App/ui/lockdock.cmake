# The lock screen, the developer-tools page dock and the notify bar, with their icons.
target_sources(kv_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Kv_Widget_Locked.h ${CMAKE_CURRENT_LIST_DIR}/Kv_Widget_Locked.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Kv_Widget_Locked.ui
  ${CMAKE_CURRENT_LIST_DIR}/Kv_Widget_PageDock.h ${CMAKE_CURRENT_LIST_DIR}/Kv_Widget_PageDock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Kv_Control_NotifyBar.h ${CMAKE_CURRENT_LIST_DIR}/Kv_Control_NotifyBar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resources/lock/lock.qrc)
