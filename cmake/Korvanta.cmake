# Helpers shared by every folder's CMakeLists.txt.

# korvanta_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>]
#                   [TIMEOUT <seconds>] [ENV <VAR=value...>] [ARGS <args...>] [WM])
# Builds a QtTest program and registers it with CTest. Each run gets a fresh private home
# (HOME and the XDG folders under build/test-home/<name>), so tests never touch the user's files,
# and an X server of its own; WM also starts a window manager on it (scripts/with-test-home.sh).
function(korvanta_add_test name)
  cmake_parse_arguments(T "WM" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV;ARGS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  target_link_libraries(${name} PRIVATE Qt5::Test ${T_LIBS})
  target_compile_definitions(${name} PRIVATE
    KORVANTA_BIN_DIR="${KORVANTA_BIN_DIR}"
    KORVANTA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KORVANTA_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/tests/bin")
  set(_kv_wrapper_options)
  if(T_WM)
    set(_kv_wrapper_options --wm)
  endif()
  add_test(NAME ${name}
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-test-home.sh ${_kv_wrapper_options} ${CMAKE_BINARY_DIR}/test-home/${name}
                   $<TARGET_FILE:${name}> ${T_ARGS})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
  if(T_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENV}")
  endif()
  if(name IN_LIST KORVANTA_SERVICE_PROGRAM_TESTS)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK helperservice-program)
  endif()
endfunction()

# Tests that run build/bin/KorvantaHelperService or start the browser, whose process manager ends
# every running copy of that program first: they must not run at the same time as each other.
set(KORVANTA_SERVICE_PROGRAM_TESTS
  tst_restart
  tst_serviceprocess tst_supervisorrouting tst_servicewatch tst_pluginlink tst_bridgeservice
  tst_pageplugin tst_processmanager tst_browserprocess tst_firstpaint tst_commandline tst_servicefaults
  tst_runtimefallback tst_filemodes tst_remotedebugging tst_browserpagecall tst_ferrylanepage
  tst_assistantservice tst_forceupgradestart tst_gearlink_pageservice tst_assistantbrowser
  tst_pluginsmanager tst_packagesload tst_mainwindowprocess tst_insecureorigins tst_pagewindows tst_metakernel tst_pushtabclose tst_tabmemory tst_pluginscard
  tst_enginelanguage tst_peripheralwindowopen tst_browsercrash tst_browserfulldisk tst_servicerestart)

# The environment the page engine needs in a test: no GPU, and no sandbox when run as root (the
# engine's sandbox refuses to start as root).
execute_process(COMMAND id -u OUTPUT_VARIABLE _kv_uid OUTPUT_STRIP_TRAILING_WHITESPACE)
set(KORVANTA_ENGINE_TEST_ENV QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu)
if(_kv_uid STREQUAL "0")
  list(APPEND KORVANTA_ENGINE_TEST_ENV QTWEBENGINE_DISABLE_SANDBOX=1)
endif()

# korvanta_add_subfolders(): adds every direct sub-folder of the current folder that has a CMakeLists.txt.
macro(korvanta_add_subfolders)
  file(GLOB _kv_subs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(_kv_sub IN LISTS _kv_subs)
    if(EXISTS ${_kv_sub}/CMakeLists.txt)
      add_subdirectory(${_kv_sub})
    endif()
  endforeach()
endmacro()

# korvanta_add_translations(<target>): compiles the translations' resource file
# (${KORVANTA_TRANSLATIONS_QRC}) into <target>. The resource compiler runs as a command of our own
# that waits for the .qm files: the automatic one read the resource file before the catalogues
# were made when both ran at once.
function(korvanta_add_translations target)
  find_package(Qt5 5.15 REQUIRED COMPONENTS Core)
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/${target}_translations_qrc.cpp)
  add_custom_command(OUTPUT ${_out}
    COMMAND Qt5::rcc -name korvanta_translations -o ${_out} ${KORVANTA_TRANSLATIONS_QRC}
    DEPENDS ${KORVANTA_TRANSLATIONS_QRC} ${KORVANTA_QM_FILES} kv_translations VERBATIM)
  set_source_files_properties(${_out} PROPERTIES GENERATED TRUE SKIP_AUTOGEN TRUE)
  target_sources(${target} PRIVATE ${_out})
  add_dependencies(${target} kv_translations)
endfunction()
