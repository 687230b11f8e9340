# The navigation bar: its row of buttons, the web-search field and the main menu, with its icons.
target_sources(kv_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/NaviBarCmd.h
  ${CMAKE_CURRENT_LIST_DIR}/Kv_Control_NaviBar.h ${CMAKE_CURRENT_LIST_DIR}/Kv_Control_NaviBar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resources/navibar/navibar.qrc)
