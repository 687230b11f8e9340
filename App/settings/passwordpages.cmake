# The password pop-ups, their scripts and the page half of the password manager.
target_sources(kv_browser PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PasswordSavePopup.h ${CMAKE_CURRENT_LIST_DIR}/PasswordSavePopup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PasswordDropPopup.h ${CMAKE_CURRENT_LIST_DIR}/PasswordDropPopup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PasswordDelegate.h ${CMAKE_CURRENT_LIST_DIR}/PasswordDelegate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PasswordStyle.h ${CMAKE_CURRENT_LIST_DIR}/PasswordStyle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PasswordManagerPages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resources/passwords/passwordpages.qrc)
