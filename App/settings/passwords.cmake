# The password store and its management table.
target_sources(kv_browser PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PasswordManager.h ${CMAKE_CURRENT_LIST_DIR}/PasswordManager.cpp)
