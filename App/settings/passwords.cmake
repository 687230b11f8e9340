# The password store, its cipher and its management table.
target_sources(kv_browser PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PasswordManager.h ${CMAKE_CURRENT_LIST_DIR}/PasswordManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PasswordCipher.h ${CMAKE_CURRENT_LIST_DIR}/PasswordCipher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PasswordManageFrame.h ${CMAKE_CURRENT_LIST_DIR}/PasswordManageFrame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resources/passwordtable/passwordtable.qrc)
