# What `cmake --install` lays out, and the Debian package made from it.
#
#   bin/dessinova6                   relative link to the program
#   lib/dessinova6/dessinova6        the program, msg/ and common/icons/ beside it,
#                                    and the PDF reader module
#   lib/libK*.so.*                   the three libraries, with their pkg-config
#                                    and CMake package files, and the platform
#                                    layer they share with the program
#   include/dessinova/               their public headers
#   share/dessinova6/pdf/            the manuals the Help menu opens
#   share/applications, metainfo, icons/hicolor, mime/packages
#
# Every path the program or a library uses to find another is relative, so
# the tree works under any prefix.

set(DESSINOVA_PROGRAM_DIR ${CMAKE_INSTALL_LIBDIR}/dessinova6)
set(DESSINOVA_MANUAL_DIR ${CMAKE_INSTALL_DATADIR}/dessinova6/pdf)
set(DESSINOVA_APP_ID org.dessinova.Dessinova6)

file(RELATIVE_PATH program_to_libs /${DESSINOVA_PROGRAM_DIR} /${CMAKE_INSTALL_LIBDIR})
file(RELATIVE_PATH program_to_manuals /${DESSINOVA_PROGRAM_DIR} /${DESSINOVA_MANUAL_DIR})
file(RELATIVE_PATH pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
file(RELATIVE_PATH bindir_to_program /${CMAKE_INSTALL_BINDIR} /${DESSINOVA_PROGRAM_DIR}/dessinova6)
# The Help menu looks for the manuals here, beside the program.
set_property(SOURCE ${PROJECT_SOURCE_DIR}/app/mainwindow/commands/HelpCommands.cpp TARGET_DIRECTORY dsn_mainwindow
             APPEND PROPERTY COMPILE_DEFINITIONS DESSINOVA_INSTALLED_MANUALS="${program_to_manuals}")

# ---- the program --------------------------------------------------------------
set_target_properties(dessinova6 PROPERTIES INSTALL_RPATH "$ORIGIN/${program_to_libs}")
install(TARGETS dessinova6 RUNTIME DESTINATION ${DESSINOVA_PROGRAM_DIR} COMPONENT program)
install(TARGETS dessinova6_pdf LIBRARY DESTINATION ${DESSINOVA_PROGRAM_DIR} COMPONENT program)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/msg/ DESTINATION ${DESSINOVA_PROGRAM_DIR}/msg COMPONENT program
        FILES_MATCHING PATTERN "*.msg")
install(DIRECTORY ${DESSINOVA_ICON_DIR}/ DESTINATION ${DESSINOVA_PROGRAM_DIR}/common/icons COMPONENT program
        FILES_MATCHING PATTERN "*.png")
install(CODE "
  set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/dessinova6\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(REMOVE \"\${link}\")
  file(CREATE_LINK \"${bindir_to_program}\" \"\${link}\" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/dessinova6\")
  " COMPONENT program)
install(FILES ${DESSINOVA_MANUAL_FILES} DESTINATION ${DESSINOVA_MANUAL_DIR} COMPONENT program)

# ---- the libraries ------------------------------------------------------------
# The platform layer is a library of their own that they share with the
# program; installed beside them, without headers of its own.
set_target_properties(kplatform PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
# Each library finds the others beside itself.
set_target_properties(libKload libKprint libKiconio PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS kplatform libKload libKprint libKiconio EXPORT DessinovaLibraries
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT program NAMELINK_COMPONENT development)
set(dessinova_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake)
install(EXPORT DessinovaLibraries NAMESPACE Dessinova:: DESTINATION ${dessinova_cmake_dir}/DessinovaLibraries
        COMPONENT development)
include(CMakePackageConfigHelpers)
foreach(lib libKload libKprint libKiconio)
  string(REGEX REPLACE "^lib" "" short ${lib})
  file(GLOB headers ${PROJECT_SOURCE_DIR}/${lib}/include/*.h)
  install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dessinova COMPONENT development)
  set(requires "")
  if(lib STREQUAL "libKiconio")
    set(requires "Requires: libKload = ${PROJECT_VERSION}")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/library.pc.in ${CMAKE_BINARY_DIR}/install/${lib}.pc @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/libraryConfig.cmake.in
                 ${CMAKE_BINARY_DIR}/install/${lib}Config.cmake @ONLY)
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/install/${lib}ConfigVersion.cmake
                                   VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/install/${lib}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
          COMPONENT development)
  install(FILES ${CMAKE_BINARY_DIR}/install/${lib}Config.cmake ${CMAKE_BINARY_DIR}/install/${lib}ConfigVersion.cmake
          DESTINATION ${dessinova_cmake_dir}/${lib} COMPONENT development)
endforeach()

# ---- the desktop --------------------------------------------------------------
install(FILES ${PROJECT_SOURCE_DIR}/desktop/${DESSINOVA_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT program)
install(FILES ${PROJECT_SOURCE_DIR}/desktop/${DESSINOVA_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT program)
install(FILES ${PROJECT_SOURCE_DIR}/desktop/dessinova6-textile.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages COMPONENT program)
install(FILES ${PROJECT_SOURCE_DIR}/common/icons/Dessinova6-one.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME dessinova6.svg COMPONENT program)
foreach(size 48 256)
  install(FILES ${DESSINOVA_APP_ICON_DIR}/${size}/dessinova6.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT program)
endforeach()

# ---- the Debian package -------------------------------------------------------
# `cpack -G DEB` in the build folder: dessinova6_<version>_<arch>.deb, its
# Depends from dpkg-shlibdeps. The menu, icon and file-type caches are
# refreshed by the desktop's own triggers.
# Packing installs what is built; it does not build the tree again first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_PACKAGE_NAME dessinova6)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Dessinova")
set(CPACK_PACKAGE_CONTACT "Dessinova developers <dev@dessinova.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Raster paint program for textile designers")
set(CPACK_PACKAGE_DESCRIPTION
    "Dessinova edits indexed-colour, greyscale and true-colour images on layers, draws in repeat, fills with dithered gradients, reduces and remaps colours, and reads jacquard, dobby and textile-CAD files.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY dessinova6)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://dessinova.org")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The libraries the package holds itself are no dependency.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
# Programs the loaders and commands start when they are there.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ghostscript, potrace, unzip, gzip, librsvg2-bin")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
include(CPack)
