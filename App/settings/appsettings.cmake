# The settings page and its insecure-origins section.
target_sources(kv_browser PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Kv_Widget_AppSettings.h ${CMAKE_CURRENT_LIST_DIR}/Kv_Widget_AppSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Kv_Widget_AppSettings.ui
  ${CMAKE_CURRENT_LIST_DIR}/InsecureOriginsTreatedAsSecure.h ${CMAKE_CURRENT_LIST_DIR}/InsecureOriginsTreatedAsSecure.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InsecureOriginsTreatedAsSecure.ui
  ${CMAKE_CURRENT_LIST_DIR}/TrustedSitesSection.h ${CMAKE_CURRENT_LIST_DIR}/TrustedSitesSection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resources/appsettings/appsettings.qrc)
set_property(TARGET kv_browser APPEND PROPERTY AUTOUIC_SEARCH_PATHS ${CMAKE_CURRENT_LIST_DIR})
# The search-engine and watermark sections take their places once they are in the tree.
foreach(_kv_section SearchEngineUi WatermarkWidget)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${_kv_section}.h AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/${_kv_section}.cpp)
    string(TOUPPER ${_kv_section} _kv_upper)
    set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/Kv_Widget_AppSettings.cpp APPEND PROPERTY COMPILE_DEFINITIONS
                 KV_HAVE_${_kv_upper})
  endif()
endforeach()
