# The navigation bar, the address bar with its completion, the input history, and the history and
# favicon stores they draw on.
target_sources(kv_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/InputRecordManager.h ${CMAKE_CURRENT_LIST_DIR}/InputRecordManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/HistoryInfo.h ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/HistoryInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/HistoryManagerThread.h
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/HistoryManagerThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/HistoryManager.h ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/HistoryManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/FaviconManager.h ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/FaviconManager.cpp)
target_include_directories(kv_ui PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../bookmarks)
# The input history shares the string-list file reader and writer of the allowed schemes.
target_include_directories(kv_ui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../browser/ie)
target_link_libraries(kv_ui PUBLIC kv_ie common)
target_sources(kv_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AddressListDelegate.h ${CMAKE_CURRENT_LIST_DIR}/AddressListDelegate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AddressMatchModel.h ${CMAKE_CURRENT_LIST_DIR}/AddressMatchModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AddressBarCompleter.h ${CMAKE_CURRENT_LIST_DIR}/AddressBarCompleter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Kv_Control_AddressBar.h ${CMAKE_CURRENT_LIST_DIR}/Kv_Control_AddressBar.cpp)
target_sources(kv_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Kv_MenuCustomIconStyle.h ${CMAKE_CURRENT_LIST_DIR}/Kv_MenuCustomIconStyle.cpp)
