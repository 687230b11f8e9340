# The download records: running and past downloads, their file names and the "download" file.
target_sources(kv_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/DownloadManager.h ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/DownloadManager.cpp)
