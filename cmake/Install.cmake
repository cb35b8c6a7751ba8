# What `cmake --install` lays out, and the Debian packages (debian/) split.
#
#   bin/dessinova6                   relative link to the program
#   LIBDIR/dessinova6/dessinova6     the program and the PDF and SVG reader modules,
#                                    with the links msg and common beside it
#   LIBDIR/lib*.so.*                 the three libraries and the platform layer
#                                    they share with the program
#   LIBDIR/lib*.so, pkgconfig/, cmake/, include/dessinova/
#                                    what programs built against them use
#   share/dessinova6/                what is the same on every architecture: the
#                                    messages (msg/), the interface icons
#                                    (common/icons/) and the manuals (pdf/)
#   share/applications, metainfo, icons/hicolor, mime/packages, man/man1
#
# LIBDIR is lib/<multiarch triplet> on Debian. Every path the program or a
# library uses to find another is relative, so the tree works under any
# prefix.

set(DESSINOVA_PROGRAM_DIR ${CMAKE_INSTALL_LIBDIR}/dessinova6)
set(DESSINOVA_DATA_DIR ${CMAKE_INSTALL_DATADIR}/dessinova6)
set(DESSINOVA_MANUAL_DIR ${DESSINOVA_DATA_DIR}/pdf)
set(DESSINOVA_APP_ID org.dessinova.Dessinova6)

file(RELATIVE_PATH program_to_libs /${DESSINOVA_PROGRAM_DIR} /${CMAKE_INSTALL_LIBDIR})
file(RELATIVE_PATH program_to_manuals /${DESSINOVA_PROGRAM_DIR} /${DESSINOVA_MANUAL_DIR})
file(RELATIVE_PATH program_to_data /${DESSINOVA_PROGRAM_DIR} /${DESSINOVA_DATA_DIR})
file(RELATIVE_PATH pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
file(RELATIVE_PATH bindir_to_program /${CMAKE_INSTALL_BINDIR} /${DESSINOVA_PROGRAM_DIR}/dessinova6)
# The Help menu looks for the manuals here, beside the program.
set_property(SOURCE ${PROJECT_SOURCE_DIR}/app/mainwindow/commands/HelpCommands.cpp TARGET_DIRECTORY dsn_mainwindow
             APPEND PROPERTY COMPILE_DEFINITIONS DESSINOVA_INSTALLED_MANUALS="${program_to_manuals}")

# ---- the program --------------------------------------------------------------
# Each binary is built with the run path it is installed with, one that holds
# in both trees (the build puts the program, the modules and the libraries
# side by side in bin/). A run path that had to be changed at install would
# be padded in the build tree with an empty entry, which the dynamic loader
# reads as the folder the program is started from.
set_target_properties(dessinova6 PROPERTIES INSTALL_RPATH "$ORIGIN/${program_to_libs};$ORIGIN"
                                            BUILD_WITH_INSTALL_RPATH ON)
install(TARGETS dessinova6 RUNTIME DESTINATION ${DESSINOVA_PROGRAM_DIR})
# The reader modules, looked for beside the program only. They need only
# libraries of the system: no run path.
set_target_properties(dessinova6_pdf dessinova6_svg PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
install(TARGETS dessinova6_pdf dessinova6_svg LIBRARY DESTINATION ${DESSINOVA_PROGRAM_DIR})

# A relative symbolic link <link> to <target>, both under the prefix.
function(dessinova_install_link link target)
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${link}\")
    get_filename_component(folder \"\${link}\" DIRECTORY)
    file(MAKE_DIRECTORY \"\${folder}\")
    file(REMOVE_RECURSE \"\${link}\")
    file(CREATE_LINK \"${target}\" \"\${link}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${CMAKE_INSTALL_PREFIX}/${link}\")
    ")
endfunction()
dessinova_install_link(${CMAKE_INSTALL_BINDIR}/dessinova6 ${bindir_to_program})

# The messages and interface icons are looked up beside the program, as in
# the build tree; installed, they live with the manuals in the shared data
# folder, and the program's folder holds links to them.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/msg/ DESTINATION ${DESSINOVA_DATA_DIR}/msg FILES_MATCHING PATTERN "*.msg")
install(DIRECTORY ${DESSINOVA_ICON_DIR}/ DESTINATION ${DESSINOVA_DATA_DIR}/common/icons FILES_MATCHING PATTERN "*.png")
foreach(folder msg common)
  dessinova_install_link(${DESSINOVA_PROGRAM_DIR}/${folder} ${program_to_data}/${folder})
endforeach()
install(FILES ${DESSINOVA_MANUAL_FILES} DESTINATION ${DESSINOVA_MANUAL_DIR})

# ---- the libraries ------------------------------------------------------------
# Each library and the platform layer they share with the program is
# packaged under its soname; the links, headers and package files for
# building against them are one development package.
# The platform layer needs only the C library: no run path.
set_target_properties(kplatform PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
                                           BUILD_WITH_INSTALL_RPATH ON)
# Each library finds the others beside itself.
set_target_properties(libKload libKprint libKiconio PROPERTIES INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
install(TARGETS kplatform libKload libKprint libKiconio EXPORT DessinovaLibraries
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
set(dessinova_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake)
install(EXPORT DessinovaLibraries NAMESPACE Dessinova:: DESTINATION ${dessinova_cmake_dir}/DessinovaLibraries)
include(CMakePackageConfigHelpers)
foreach(lib libKload libKprint libKiconio)
  string(REGEX REPLACE "^lib" "" short ${lib})
  file(GLOB headers ${PROJECT_SOURCE_DIR}/${lib}/include/*.h)
  install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dessinova)
  set(requires "")
  if(lib STREQUAL "libKiconio")
    set(requires "Requires: libKload = ${PROJECT_VERSION}")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/library.pc.in ${CMAKE_BINARY_DIR}/install/${lib}.pc @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/libraryConfig.cmake.in
                 ${CMAKE_BINARY_DIR}/install/${lib}Config.cmake @ONLY)
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/install/${lib}ConfigVersion.cmake
                                   VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/install/${lib}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  install(FILES ${CMAKE_BINARY_DIR}/install/${lib}Config.cmake ${CMAKE_BINARY_DIR}/install/${lib}ConfigVersion.cmake
          DESTINATION ${dessinova_cmake_dir}/${lib})
endforeach()

# ---- the desktop --------------------------------------------------------------
install(FILES ${PROJECT_SOURCE_DIR}/desktop/${DESSINOVA_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/desktop/${DESSINOVA_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/desktop/dessinova6-textile.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${PROJECT_SOURCE_DIR}/common/icons/Dessinova6-one.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME dessinova6.svg)
foreach(size 48 256)
  install(FILES ${DESSINOVA_APP_ICON_DIR}/${size}/dessinova6.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# The manual page, compressed as Debian installs it (no name or time in the
# gzip header).
find_program(GZIP_PROGRAM gzip)
if(GZIP_PROGRAM)
  set(man_page ${CMAKE_BINARY_DIR}/install/dessinova6.1.gz)
  execute_process(COMMAND ${GZIP_PROGRAM} -9nc ${PROJECT_SOURCE_DIR}/manual/dessinova6.1 OUTPUT_FILE ${man_page})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/manual/dessinova6.1)
  install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
# `cmake --install` installs what is built; it does not build the tree again first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
