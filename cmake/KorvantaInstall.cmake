# The install step: `cmake --install build` (prefix /usr/local unless --prefix or
# CMAKE_INSTALL_PREFIX says otherwise; DESTDIR is honoured) and the Debian package built from the
# same rules (`cpack --config build/CPackConfig.cmake`, or the target `package`).
#
#   <prefix>/lib/korvanta/             the programs and libraries, as in build/bin, so they find each
#   <prefix>/lib/korvanta/plugins/     other and their plugins beside themselves ($ORIGIN)
#   <prefix>/bin/korvanta              a link to the browser
#   <prefix>/share/applications/korvanta.desktop
#   <prefix>/share/icons/hicolor/<size>/apps/korvanta.png
#   /etc/korvanta/registry.ini         the machine store with the uninstall entry naming the program
#                                      folder ("installed", for the default-browser section)
#
# The desktop file, the uninstall entry and the uninstall script name the prefix the files are put
# under, which CPack changes: they are written when the install runs.

include(GNUInstallDirs)
set(KORVANTA_INSTALL_FOLDER lib/korvanta)

set(_kv_programs Korvanta KorvantaHelper KorvantaHelperService respawner Upgrade)
set(_kv_libraries znftp Vendral)
set(_kv_plugins Gearlink Ferrylane ZELKAssistantPlugin)
foreach(_kv_target IN LISTS _kv_programs _kv_libraries)
  if(TARGET ${_kv_target})
    install(TARGETS ${_kv_target} RUNTIME DESTINATION ${KORVANTA_INSTALL_FOLDER}
            LIBRARY DESTINATION ${KORVANTA_INSTALL_FOLDER})
  endif()
endforeach()
foreach(_kv_target IN LISTS _kv_plugins)
  if(TARGET ${_kv_target})
    install(TARGETS ${_kv_target} LIBRARY DESTINATION ${KORVANTA_INSTALL_FOLDER}/plugins)
  endif()
endforeach()

# The application icon in the sizes the resources hold.
foreach(_kv_icon 64x64:App/ui/resources/imgs/app_icons/icon_64x64.png
                 128x128:App/ui/resources/dialogs/imgs/icon_128x128.png)
  string(REPLACE ":" ";" _kv_icon "${_kv_icon}")
  list(GET _kv_icon 0 _kv_size)
  list(GET _kv_icon 1 _kv_file)
  install(FILES ${CMAKE_SOURCE_DIR}/${_kv_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_kv_size}/apps
          RENAME korvanta.png)
endforeach()

# The desktop file, the uninstall script and the uninstall entry (cmake/install/*.in) name the
# folder the install puts the programs in.
install(CODE "
  set(KV_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(KV_FOLDER \"\${CMAKE_INSTALL_PREFIX}/${KORVANTA_INSTALL_FOLDER}\")
  set(KV_DATADIR ${CMAKE_INSTALL_DATADIR})
  set(KV_VERSION ${PROJECT_VERSION})
  foreach(_kv_file korvanta.desktop uninstall registry.ini)
    configure_file(${CMAKE_SOURCE_DIR}/cmake/install/\${_kv_file}.in ${CMAKE_BINARY_DIR}/install-stage/\${_kv_file} @ONLY)
  endforeach()
  file(INSTALL DESTINATION \"\${KV_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\" TYPE FILE
       FILES ${CMAKE_BINARY_DIR}/install-stage/korvanta.desktop)
  file(INSTALL DESTINATION \"\${KV_FOLDER}\" TYPE PROGRAM FILES ${CMAKE_BINARY_DIR}/install-stage/uninstall)
  file(INSTALL DESTINATION /etc/korvanta TYPE FILE FILES ${CMAKE_BINARY_DIR}/install-stage/registry.ini)
  # The browser on the command line.
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${KV_PREFIX}/bin\")
  file(CREATE_LINK ../${KORVANTA_INSTALL_FOLDER}/Korvanta \"\$ENV{DESTDIR}\${KV_PREFIX}/bin/korvanta\" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${KV_PREFIX}/bin/korvanta\")
")

# The Debian package: the same files under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvanta)
set(CPACK_PACKAGE_VENDOR Korvanta)
set(CPACK_PACKAGE_CONTACT "Korvanta <korvanta@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Web browser for hospital and medical-insurance work stations")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Programs it starts and data it reads at run time, beyond the libraries it links.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg, xcompmgr")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# The install into a temporary root, and the installed browser run in a throw-away home (a build of
# every deliverable only).
set(_kv_all_built TRUE)
foreach(_kv_target IN LISTS _kv_programs _kv_libraries _kv_plugins)
  if(NOT TARGET ${_kv_target})
    set(_kv_all_built FALSE)
  endif()
endforeach()
if(_kv_all_built)
  add_test(NAME tst_install
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-test-home.sh --wm ${CMAKE_BINARY_DIR}/test-home/tst_install
                   ${CMAKE_SOURCE_DIR}/scripts/install-check.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(tst_install PROPERTIES LABELS install TIMEOUT 300 SKIP_RETURN_CODE 77
                       RESOURCE_LOCK helperservice-program)
endif()
