# The feedback, About, in-private and site-information pop-ups and the hidden game.
target_sources(kv_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/GameModel.h ${CMAKE_CURRENT_LIST_DIR}/GameModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GameView.h ${CMAKE_CURRENT_LIST_DIR}/GameView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NextPatternView.h ${CMAKE_CURRENT_LIST_DIR}/NextPatternView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TetrisWidget.h ${CMAKE_CURRENT_LIST_DIR}/TetrisWidget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Kv_Popup_SiteInfo.h ${CMAKE_CURRENT_LIST_DIR}/Kv_Popup_SiteInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Kv_Popup_SiteInfoCertificate.h ${CMAKE_CURRENT_LIST_DIR}/Kv_Popup_SiteInfoCertificate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Kv_Popup_Inprivate.h ${CMAKE_CURRENT_LIST_DIR}/Kv_Popup_Inprivate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Kv_Dialog_FeedBack.h ${CMAKE_CURRENT_LIST_DIR}/Kv_Dialog_FeedBack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Kv_Dialog_About.h ${CMAKE_CURRENT_LIST_DIR}/Kv_Dialog_About.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DialogResources.h ${CMAKE_CURRENT_LIST_DIR}/DialogResources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resources/dialogs/dialogs.qrc)
# The version table (display name, versions), the settings and the engine's version.
target_link_libraries(kv_ui PUBLIC common kv_qcefview Qt5::Network)
