# The bookmark imports (Chrome's bookmark file, the Favorites folder, bookmark HTML through
# htmlcxx) and the import dialog. The imports run on the global thread pool (Qt Concurrent).
find_package(Qt5 5.15 REQUIRED COMPONENTS Concurrent)
find_package(PkgConfig REQUIRED)
pkg_check_modules(KV_HTMLCXX REQUIRED IMPORTED_TARGET htmlcxx)
if(NOT TARGET kv_shellfolders)
  add_subdirectory(${CMAKE_SOURCE_DIR}/platform/shellfolders ${CMAKE_BINARY_DIR}/platform/shellfolders)
endif()
target_sources(kv_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/BookmarkImport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/BookmarkImportHtml.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/Kv_Dialog_ImportBkmk.h ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/Kv_Dialog_ImportBkmk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/Kv_Dialog_ImportBkmk.ui
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/resources/import/bookmarkimport.qrc)
target_include_directories(kv_ui PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../bookmarks)
target_link_libraries(kv_ui PUBLIC kv_shellfolders Qt5::Concurrent PRIVATE PkgConfig::KV_HTMLCXX)
