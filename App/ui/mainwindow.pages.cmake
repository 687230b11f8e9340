# The browser window (it holds pages) and what closing it needs of the downloads.
target_sources(kv_browser PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MainWindowParams.h
  ${CMAKE_CURRENT_LIST_DIR}/MainWindow.h ${CMAKE_CURRENT_LIST_DIR}/MainWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resources/mainwindow/mainwindow.qrc
  ${CMAKE_CURRENT_LIST_DIR}/../browser/download/DownloadManager.h
  ${CMAKE_CURRENT_LIST_DIR}/../browser/download/DownloadManager.cpp)
target_include_directories(kv_browser PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../browser/download)
