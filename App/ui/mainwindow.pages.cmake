# The browser window (it holds pages).
target_sources(kv_browser PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MainWindowParams.h
  ${CMAKE_CURRENT_LIST_DIR}/MainWindow.h ${CMAKE_CURRENT_LIST_DIR}/MainWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resources/mainwindow/mainwindow.qrc)
