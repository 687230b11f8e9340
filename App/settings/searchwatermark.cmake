# The search-engine section, the watermark section and the page watermark.
target_sources(kv_browser PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SearchEngineUi.h ${CMAKE_CURRENT_LIST_DIR}/SearchEngineUi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Kv_Popup_AddSearchEngine.h ${CMAKE_CURRENT_LIST_DIR}/Kv_Popup_AddSearchEngine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WatermarkManager.h ${CMAKE_CURRENT_LIST_DIR}/WatermarkManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WatermarkWidget.h ${CMAKE_CURRENT_LIST_DIR}/WatermarkWidget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resources/watermark/watermark.qrc)
target_link_libraries(kv_browser PUBLIC kv_watermark)
