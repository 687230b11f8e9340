# The bookmark dialogs (rename a folder, add a folder, add or modify a bookmark) and the star's pop-up.
target_sources(kv_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/BookmarkFolderRows.h ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/BookmarkFolderRows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/Kv_Dialog_RenameBkmk.h ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/Kv_Dialog_RenameBkmk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/Kv_Dialog_RenameBkmk.ui
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/Kv_Dialog_AddBkmkFolder.h ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/Kv_Dialog_AddBkmkFolder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/Kv_Dialog_AddBkmkFolder.ui
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/Kv_Dialog_ModifyBkmk.h ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/Kv_Dialog_ModifyBkmk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/Kv_Dialog_ModifyBkmk.ui
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/Kv_Popup_Addbkmk.h ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/Kv_Popup_Addbkmk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../bookmarks/Kv_Popup_Addbkmk.ui)
