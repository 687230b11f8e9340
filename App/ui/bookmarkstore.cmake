# The bookmark store: its records, the tree operations, Bookmark.json and the HTML export.
find_package(Qt5 5.15 REQUIRED COMPONENTS Xml)
target_sources(kv_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/BookmarkManager.h ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/BookmarkManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/BookmarkFileReader.h ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/BookmarkFileReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/BookmarkExport.cpp)
target_link_libraries(kv_ui PUBLIC Qt5::Xml)
