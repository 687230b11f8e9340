# The per-site zoom store; it shares the history store's reader and atomic writer of JSON files.
target_sources(kv_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/BrowserScaleMgr.h ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/BrowserScaleMgr.cpp)
