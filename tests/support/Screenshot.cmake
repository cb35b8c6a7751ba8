# Screenshot tests: GoogleTest programs run on a virtual X screen.
find_package(Qt5 5.15 REQUIRED COMPONENTS Test)
find_program(XVFB Xvfb)

add_library(dessinova_screenshot STATIC ${CMAKE_CURRENT_LIST_DIR}/screenshot.cpp ${CMAKE_CURRENT_LIST_DIR}/screenshot.h)
target_include_directories(dessinova_screenshot PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(dessinova_screenshot PUBLIC Qt5::Widgets Qt5::Test)
# The programs' main, unless a program has its own: one application for all
# of a program's tests.
add_library(dessinova_screenshot_main STATIC ${CMAKE_CURRENT_LIST_DIR}/screenshot_main.cpp)
target_link_libraries(dessinova_screenshot_main PUBLIC Qt5::Widgets GTest::gtest)

# dessinova_screenshot_test(<name> SOURCES ... LINK ... [SCREEN <w>x<h>x<depth>])
# Runs on a virtual X screen of its own (support/virtual_screen.sh; no window
# manager) on the xcb platform, with the tests' own fonts (support/fonts.conf);
# PNG files go to the build's tests/screenshots folder.
function(dessinova_screenshot_test name)
  cmake_parse_arguments(A "" "SCREEN" "SOURCES;LINK" ${ARGN})
  if(NOT A_SCREEN)
    set(A_SCREEN 1024x768x24)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LINK} dessinova_screenshot dessinova_testsupport
                        dessinova_screenshot_main Threads::Threads)
  dessinova_use_shared_pch(${name} dessinova_test_pch)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  if(NOT XVFB)
    message(WARNING "Xvfb not found: ${name} is built but not run (scripts/deps.sh installs it)")
    return()
  endif()
  add_test(NAME ${name} COMMAND sh ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/virtual_screen.sh ${XVFB} ${A_SCREEN}
           $<TARGET_FILE:${name}> WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Beside other tests: each has a screen of its own, and the programs on it
  # no session bus to start (virtual_screen.sh).
  # Own data, settings and temporary folders, never the user's.
  set(home ${CMAKE_BINARY_DIR}/tests/home/${name})
  dessinova_test_home(${home})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600 ENVIRONMENT
    "XDG_DATA_HOME=${home}/data;XDG_CONFIG_HOME=${home}/config;XDG_RUNTIME_DIR=${home}/run;TMPDIR=${home}/tmp;QT_QPA_PLATFORM=xcb;ASAN_OPTIONS=detect_leaks=0;DESSINOVA_SOURCE_DIR=${PROJECT_SOURCE_DIR};DESSINOVA_BINARY_DIR=${CMAKE_BINARY_DIR};DESSINOVA_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/tests/screenshots;FONTCONFIG_FILE=${PROJECT_SOURCE_DIR}/tests/support/fonts.conf")
endfunction()

# What runs on a virtual screen finds no session bus and may not start one:
# the address names a path that does not exist.
if(XVFB)
  add_test(NAME virtual_screen_names_no_session_bus
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/virtual_screen.sh ${XVFB} 64x64x24 sh -c
            "case \"$DBUS_SESSION_BUS_ADDRESS\" in unix:path=/*) ! test -e \"\${DBUS_SESSION_BUS_ADDRESS#unix:path=}\" ;; *) exit 1 ;; esac")
endif()
