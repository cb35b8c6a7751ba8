cmake_minimum_required(VERSION 3.18)
# The Debian packages as debian/rules makes them, from this build instead of
# a build of their own: the binary half of the rules' sequence runs on a
# copy of debian/, with the install step taken by this build's install.
# Then it checks what each package holds and depends on, and that lintian
# finds no error or warning in any:
# cmake -DSOURCE=<source> -DBUILD=<build> -DOUT=<folder> -DLIBDIR=<lib folder under the prefix>
#       -DVERSION=<project version> -P package.cmake
file(REMOVE_RECURSE ${OUT})
set(src ${OUT}/src)
file(MAKE_DIRECTORY ${src})
file(COPY ${SOURCE}/debian DESTINATION ${src})
find_program(DH dh)
if(NOT DH)
  message(FATAL_ERROR "debhelper is not installed (scripts/deps.sh installs it)")
endif()

# The commands debian/rules runs for `binary`, as dh lists them.
execute_process(COMMAND ${CMAKE_COMMAND} -E env DH_NO_ACT=1 make -s -f debian/rules binary WORKING_DIRECTORY ${src}
                RESULT_VARIABLE rc OUTPUT_VARIABLE sequence ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "debian/rules cannot list its sequence:\n${err}")
endif()
# What comes after the build; its install step is this build's.
string(FIND "${sequence}" "create-stamp debian/debhelper-build-stamp" at)
if(at LESS 0)
  message(FATAL_ERROR "no build stamp in the sequence:\n${sequence}")
endif()
string(SUBSTRING "${sequence}" ${at} -1 sequence)
string(REPLACE "\n" ";" sequence "${sequence}")
list(POP_FRONT sequence)
set(installed FALSE)
foreach(command IN LISTS sequence)
  string(STRIP "${command}" command)
  if(command STREQUAL "")
    continue()
  endif()
  if(command MATCHES "^(debian/rules override_)?dh_auto_install( |$)")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${src}/debian/tmp
                            ${CMAKE_COMMAND} --install ${BUILD} --prefix /usr
                    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE log)
    set(installed TRUE)
  else()
    # This build has no debug information for -dbgsym packages to hold.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_OPTIONS=noautodbgsym sh -c "${command}"
                    WORKING_DIRECTORY ${src} RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
  endif()
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${command} failed:\n${log}")
  endif()
endforeach()
if(NOT installed)
  message(FATAL_ERROR "the sequence has no install step:\n${sequence}")
endif()

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE)
file(GLOB debs ${OUT}/*.deb)
set(names)
foreach(deb ${debs})
  get_filename_component(name ${deb} NAME)
  if(NOT name MATCHES "^([a-z0-9.+-]+)_([^_]+)_(${arch}|all)\\.deb$")
    message(FATAL_ERROR "package file ${name} is not <package>_<version>_<${arch} or all>.deb")
  endif()
  set(package ${CMAKE_MATCH_1})
  if(NOT CMAKE_MATCH_2 STREQUAL VERSION)
    message(FATAL_ERROR "${name}: debian/changelog's version is not the project's ${VERSION}")
  endif()
  set(deb_${package} ${deb})
  set(arch_${package} ${CMAKE_MATCH_3})
  list(APPEND names ${package})
endforeach()
list(SORT names)
set(expected dessinova6 dessinova6-data libdessinova-dev libkiconio6 libkload6 libkplatform6 libkprint6)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "expected the packages ${expected}, made: ${names}")
endif()
if(NOT arch_dessinova6-data STREQUAL "all")
  message(FATAL_ERROR "dessinova6-data is not architecture-independent")
endif()

# What dpkg-deb prints for the package with the option given (and the
# fields or other arguments after it).
function(dpkg_deb out option deb)
  execute_process(COMMAND dpkg-deb ${option} ${deb} ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb ${option} ${deb} failed")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
function(expect_paths package text)
  foreach(path ${ARGN})
    string(FIND "${text}" " ${path}" at)
    if(at LESS 0)
      message(FATAL_ERROR "${package} lacks ${path}:\n${text}")
    endif()
  endforeach()
endfunction()

# No picture, message or manual in the multiarch folder of any package.
foreach(name ${names})
  dpkg_deb(files --contents ${deb_${name}})
  if(files MATCHES "\\./usr/lib/[^\n]*\\.(png|svg|jpg|xpm|msg|pdf)\n")
    message(FATAL_ERROR "${name} has data under usr/lib:\n${CMAKE_MATCH_0}")
  endif()
endforeach()

# The program: its data package at its own version, its libraries through
# their symbols, the others from dpkg-shlibdeps; the links beside the
# program lead to the data.
dpkg_deb(program --field ${deb_dessinova6} Package Version Architecture Depends Recommends Suggests Section)
message(STATUS "${program}")
if(NOT program MATCHES "\nDepends: [^\n]*dessinova6-data \\(= ${VERSION}\\)")
  message(FATAL_ERROR "dessinova6 does not depend on dessinova6-data (= ${VERSION}):\n${program}")
endif()
foreach(lib libkplatform6 libkload6 libkprint6 libkiconio6)
  if(NOT program MATCHES "\nDepends: [^\n]*${lib} \\(>= 6")
    message(FATAL_ERROR "dessinova6 does not depend on ${lib} (>= ...) from its symbols:\n${program}")
  endif()
endforeach()
if(NOT program MATCHES "\nDepends: [^\n]*libc6 \\(>= [^\n]*libqt5widgets5[^\n]*")
  message(FATAL_ERROR "the Depends line lacks the libraries the program links:\n${program}")
endif()
dpkg_deb(files --contents ${deb_dessinova6})
expect_paths(dessinova6 "${files}"
    "./usr/bin/dessinova6 -> ../${LIBDIR}/dessinova6/dessinova6\n"
    ./usr/${LIBDIR}/dessinova6/dessinova6 ./usr/${LIBDIR}/dessinova6/dessinova6_pdf.so
    ./usr/${LIBDIR}/dessinova6/dessinova6_svg.so
    "./usr/${LIBDIR}/dessinova6/msg -> ../../../share/dessinova6/msg"
    "./usr/${LIBDIR}/dessinova6/common -> ../../../share/dessinova6/common"
    ./usr/share/applications/org.dessinova.Dessinova6.desktop
    ./usr/share/metainfo/org.dessinova.Dessinova6.metainfo.xml
    ./usr/share/mime/packages/dessinova6-textile.xml
    ./usr/share/man/man1/dessinova6.1.gz ./usr/share/doc/dessinova6/changelog.gz)
# Nothing for building against the libraries, no library of theirs, no data.
if(files MATCHES "(/include/|\\.h\n|\\.so -> |\\.so\\.[0-9]|\\.pc\n|\\.cmake\n| \\./usr/share/dessinova6/)")
  message(FATAL_ERROR "dessinova6 holds development, library or data files (${CMAKE_MATCH_1}):\n${files}")
endif()

# The data: messages, interface icons and manuals where the links lead.
dpkg_deb(files --contents ${deb_dessinova6-data})
expect_paths(dessinova6-data "${files}"
    ./usr/share/dessinova6/msg/kanvox.eng.msg ./usr/share/dessinova6/common/icons/Dessinova6-one.png
    ./usr/share/dessinova6/common/icons/document-new.png
    ./usr/share/dessinova6/pdf/kanvox4-EN.pdf ./usr/share/dessinova6/pdf/kanvox4-shortcuts-EN.pdf
    ./usr/share/dessinova6/pdf/rapidmotif-EN.pdf ./usr/share/icons/hicolor/48x48/apps/dessinova6.png)
if(files MATCHES "\\./usr/lib/")
  message(FATAL_ERROR "dessinova6-data holds files under usr/lib:\n${files}")
endif()

# The libraries: each package named by its soname, the library in the
# multiarch folder, installable beside its other architectures, with a
# symbols file and ldconfig's trigger instead of scripts.
if(NOT LIBDIR MATCHES "^lib/[a-z0-9_]+-linux-[a-z0-9_]+$")
  message(FATAL_ERROR "the libraries are not in a multiarch folder: ${LIBDIR}")
endif()
foreach(pair libkplatform6:libkplatform.so.6 libkload6:libKload.so.6 libkprint6:libKprint.so.6
             libkiconio6:libKiconio.so.6)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 package)
  list(GET pair 1 soname)
  set(deb ${deb_${package}})
  dpkg_deb(files --contents ${deb})
  expect_paths(${package} "${files}" "./usr/${LIBDIR}/${soname} -> " ./usr/${LIBDIR}/${soname}.
               ./usr/share/doc/${package}/copyright ./usr/share/doc/${package}/changelog.gz)
  if(files MATCHES "(/include/|\\.so -> |\\.pc\n|\\.cmake\n)")
    message(FATAL_ERROR "${package} holds development files (${CMAKE_MATCH_1}):\n${files}")
  endif()
  # libKload.so.6 is libkload6
  string(REGEX REPLACE "\\.so\\.([0-9]+)$" "\\1" by_soname ${soname})
  string(TOLOWER "${by_soname}" by_soname)
  if(NOT package STREQUAL by_soname)
    message(FATAL_ERROR "${package} is not named by its soname ${soname}")
  endif()
  dpkg_deb(fields --field ${deb} Multi-Arch Section)
  if(NOT fields MATCHES "Multi-Arch: same\n")
    message(FATAL_ERROR "${package} is not Multi-Arch: same:\n${fields}")
  endif()
  execute_process(COMMAND dpkg-deb --ctrl-tarfile ${deb} COMMAND tar -tf - OUTPUT_VARIABLE control)
  if(NOT control MATCHES "triggers" OR NOT control MATCHES "symbols" OR control MATCHES "post(inst|rm)")
    message(FATAL_ERROR "${package} should have a symbols file, activate ldconfig's trigger and have no scripts:\n${control}")
  endif()
endforeach()

# The development package: headers, .so links, pkg-config and CMake files,
# and pkg-config itself.
dpkg_deb(files --contents ${deb_libdessinova-dev})
expect_paths(libdessinova-dev "${files}" ./usr/include/dessinova/kload.h "./usr/${LIBDIR}/libKload.so -> "
             ./usr/${LIBDIR}/pkgconfig/libKload.pc ./usr/${LIBDIR}/cmake/libKload/libKloadConfig.cmake)
if(files MATCHES "\\.so\\.[0-9]+(\\.[0-9]+)* ")
  message(FATAL_ERROR "libdessinova-dev holds a run-time library:\n${files}")
endif()
dpkg_deb(dev --field ${deb_libdessinova-dev} Depends Multi-Arch)
if(NOT dev MATCHES "(^|\n)Depends: [^\n]*pkg-config" OR NOT dev MATCHES "libkload6 \\(= ${VERSION}\\)")
  message(FATAL_ERROR "libdessinova-dev should depend on pkg-config and its libraries' own version:\n${dev}")
endif()

# The package's own test: a program of another project builds against the
# development package with pkg-config and reads a picture, here with the
# packages unpacked instead of installed.
set(root ${OUT}/root)
foreach(name libdessinova-dev libkplatform6 libkload6 libkprint6 libkiconio6)
  execute_process(COMMAND dpkg-deb -x ${deb_${name}} ${root} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot unpack ${name}")
  endif()
endforeach()
file(MAKE_DIRECTORY ${OUT}/autopkgtest)
execute_process(COMMAND ${CMAKE_COMMAND} -E env AUTOPKGTEST_TMP=${OUT}/autopkgtest
                        PKG_CONFIG_PATH=${root}/usr/${LIBDIR}/pkgconfig LD_LIBRARY_PATH=${root}/usr/${LIBDIR}
                        ${src}/debian/tests/library-user
                RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
message(STATUS "debian/tests/library-user:\n${log}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "debian/tests/library-user failed")
endif()

# lintian: no error and no warning in any package.
find_program(LINTIAN lintian)
if(NOT LINTIAN)
  message(FATAL_ERROR "lintian is not installed (scripts/deps.sh --test installs it)")
endif()
# Its own temporary folder, removed after it: lintian leaves folders of its
# caches (mldbm-elf-*) in TMPDIR at every run.
set(lintian_tmp ${OUT}/lintian-tmp)
file(REMOVE_RECURSE ${lintian_tmp})
file(MAKE_DIRECTORY ${lintian_tmp})
execute_process(COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${lintian_tmp}
                        ${LINTIAN} --fail-on error,warning --tag-display-limit 0 ${debs}
                RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
file(REMOVE_RECURSE ${lintian_tmp})
message(STATUS "lintian:\n${log}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lintian finds errors or warnings:\n${log}")
endif()
