# What `cmake --install` lays out, and the Debian packages made from it.
#
#   bin/dessinova6                   relative link to the program
#   LIBDIR/dessinova6/dessinova6     the program, msg/ and common/icons/ beside it,
#                                    and the PDF and SVG reader modules
#   LIBDIR/lib*.so.*                 the three libraries and the platform layer
#                                    they share with the program
#   LIBDIR/lib*.so, pkgconfig/, cmake/, include/dessinova/
#                                    what programs built against them use
#   share/dessinova6/pdf/            the manuals the Help menu opens
#   share/applications, metainfo, icons/hicolor, mime/packages, man/man1
#
# LIBDIR is lib/<multiarch triplet> on Debian. Every path the program or a
# library uses to find another is relative, so the tree works under any
# prefix.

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
# Each binary is built with the run path it is installed with, one that holds
# in both trees (the build puts the program, the modules and the libraries
# side by side in bin/). A run path that had to be changed at install would
# be padded in the build tree with an empty entry, which the dynamic loader
# reads as the folder the program is started from.
set_target_properties(dessinova6 PROPERTIES INSTALL_RPATH "$ORIGIN/${program_to_libs};$ORIGIN"
                                            BUILD_WITH_INSTALL_RPATH ON)
install(TARGETS dessinova6 RUNTIME DESTINATION ${DESSINOVA_PROGRAM_DIR} COMPONENT program)
# The reader modules, looked for beside the program only. They need only
# libraries of the system: no run path.
set_target_properties(dessinova6_pdf dessinova6_svg PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
install(TARGETS dessinova6_pdf dessinova6_svg LIBRARY DESTINATION ${DESSINOVA_PROGRAM_DIR} COMPONENT program)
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
# Each library and the platform layer they share with the program is a
# component of its own, packaged under its soname; the links, headers and
# package files for building against them are one development component.
# The platform layer needs only the C library: no run path.
set_target_properties(kplatform PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
                                           BUILD_WITH_INSTALL_RPATH ON)
# Each library finds the others beside itself.
set_target_properties(libKload libKprint libKiconio PROPERTIES INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
set(DESSINOVA_LIBRARY_COMPONENTS platform kload kprint kiconio)
foreach(pair kplatform:platform libKload:kload libKprint:kprint libKiconio:kiconio)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 target)
  list(GET pair 1 component)
  install(TARGETS ${target} EXPORT DessinovaLibraries
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${component} NAMELINK_COMPONENT development)
endforeach()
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

# The manual page, and each package's copyright and changelog, compressed
# as Debian installs them (no name or time in the gzip header).
set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(packaging_out ${CMAKE_BINARY_DIR}/packaging)
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${packaging}/changelog.in ${packaging_out}/changelog @ONLY)
find_program(GZIP_PROGRAM gzip)
if(GZIP_PROGRAM)
  foreach(file ${packaging_out}/changelog ${packaging}/dessinova6.1)
    get_filename_component(name ${file} NAME)
    execute_process(COMMAND ${GZIP_PROGRAM} -9nc ${file} OUTPUT_FILE ${packaging_out}/${name}.gz)
  endforeach()
  install(FILES ${packaging_out}/dessinova6.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
endif()

# ---- the Debian packages ------------------------------------------------------
# `cpack -G DEB` in the build folder makes one package per component:
#   dessinova6          the program, its modules, data, manuals and desktop files
#   libkplatform6, libkload6, libkprint6, libkiconio6
#                       the shared libraries, each named by its soname
#   libdessinova-dev    headers, .so links, pkg-config and CMake files
# Their Depends come from dpkg-shlibdeps and, between them, from the exact
# version. The menu, icon and file-type caches are refreshed by the
# desktop's own triggers, the linker cache by ldconfig's.
# Packing installs what is built; it does not build the tree again first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_PACKAGE_NAME dessinova6)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Dessinova")
set(CPACK_PACKAGE_CONTACT "Dessinova developers <dev@dessinova.org>")
set(CPACK_PACKAGE_INSTALL_DIRECTORY dessinova6)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program ${DESSINOVA_LIBRARY_COMPONENTS} development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE dessinova6)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://dessinova.org")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The packages' own libraries are found in the build; the Depends between
# the packages name them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
# Each library package says which package provides its soname.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(exact "(= ${PROJECT_VERSION})")

# Each description: its summary, then lines of at most 80 characters.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME dessinova6)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "Raster paint program for textile designers
Dessinova edits indexed-colour, greyscale and true-colour images on layers,
draws in repeat, fills with dithered gradients, reduces and remaps colours,
and reads jacquard, dobby and textile-CAD files.")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS
    "libkplatform6 ${exact}, libkload6 ${exact}, libkprint6 ${exact}, libkiconio6 ${exact}")
# Programs the loaders and commands start when they are there; the Help
# menu opens the manuals through xdg-open.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS "xdg-utils, ghostscript, potrace, unzip, librsvg2-bin")

set(CPACK_DEBIAN_PLATFORM_PACKAGE_NAME libkplatform6)
set(CPACK_DEBIAN_PLATFORM_DESCRIPTION "Dessinova platform layer
The small operating-system layer the Dessinova libraries and program share:
one private temporary folder, a process runner without a shell, atomic file
replacement and a per-thread random-number generator.")
set(CPACK_DEBIAN_KLOAD_PACKAGE_NAME libkload6)
set(CPACK_DEBIAN_KLOAD_DESCRIPTION "Dessinova image loaders
libKload detects and reads PNG, JPEG, TIFF, GIF, WebP, BMP, PCX and PBM
images, palettes, and the jacquard, dobby and textile-CAD files of weaving
machines and design systems; it also quantises and remaps colours.")
set(CPACK_DEBIAN_KLOAD_PACKAGE_DEPENDS "libkplatform6 ${exact}")
set(CPACK_DEBIAN_KPRINT_PACKAGE_NAME libkprint6)
set(CPACK_DEBIAN_KPRINT_DESCRIPTION "Dessinova image writers and print queue
libKprint writes PNG, GIF, JPEG, WebP, TIFF, BMP, PBM-family and PDF files and
hands finished files to their destination or a print command.")
set(CPACK_DEBIAN_KPRINT_PACKAGE_DEPENDS "libkplatform6 ${exact}")
set(CPACK_DEBIAN_KICONIO_PACKAGE_NAME libkiconio6)
set(CPACK_DEBIAN_KICONIO_DESCRIPTION "Dessinova folder browsing and icon cache
libKiconio lists folders, probes images from their headers, makes and caches
icons and keeps the recent-files list.")
set(CPACK_DEBIAN_KICONIO_PACKAGE_DEPENDS "libkplatform6 ${exact}, libkload6 ${exact}")
foreach(component ${DESSINOVA_LIBRARY_COMPONENTS})
  string(TOUPPER ${component} c)
  set(CPACK_DEBIAN_${c}_PACKAGE_SECTION libs)
  # The linker cache is refreshed by ldconfig's trigger (the scripts CPack
  # would add calling ldconfig are taken out after packing).
  set(CPACK_DEBIAN_${c}_PACKAGE_CONTROL_EXTRA ${packaging}/triggers)
endforeach()

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libdessinova-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "Dessinova libraries, development files
Headers, shared-library links, pkg-config and CMake package files for
building programs against libKload, libKprint and libKiconio.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "libkplatform6 ${exact}, libkload6 ${exact}, libkprint6 ${exact}, libkiconio6 ${exact}")

# Every package's copyright and changelog.
foreach(pair program:dessinova6 platform:libkplatform6 kload:libkload6 kprint:libkprint6
             kiconio:libkiconio6 development:libdessinova-dev)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES ${packaging}/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  if(GZIP_PROGRAM)
    install(FILES ${packaging_out}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
            COMPONENT ${component})
  endif()
endforeach()

set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebTriggers.cmake)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
include(CPack)
