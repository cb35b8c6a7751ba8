# Makes the Debian packages and checks what each holds and depends on, and
# that lintian finds no error or warning in any:
# cmake -DBUILD=<build> -DOUT=<folder> -DLIBDIR=<lib folder under the prefix> -P package.cmake
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND cpack -G DEB --config ${BUILD}/CPackConfig.cmake -B ${OUT}
                RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${log}")
endif()
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE)
file(GLOB debs ${OUT}/*.deb)
set(names)
foreach(deb ${debs})
  get_filename_component(name ${deb} NAME)
  if(NOT name MATCHES "^([a-z0-9.+-]+)_[0-9]+\\.[0-9]+\\.[0-9]+_${arch}\\.deb$")
    message(FATAL_ERROR "package name ${name} is not <package>_<version>_${arch}.deb")
  endif()
  list(APPEND names ${CMAKE_MATCH_1})
  set(deb_${CMAKE_MATCH_1} ${deb})
endforeach()
list(SORT names)
set(expected dessinova6 libdessinova-dev libkiconio6 libkload6 libkplatform6 libkprint6)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "expected the packages ${expected}, made: ${names}")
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

# The program: its libraries from their packages at its own version, the
# others from dpkg-shlibdeps; the opener of the manuals recommended.
dpkg_deb(program --field ${deb_dessinova6} Package Version Architecture Depends Recommends Section)
message(STATUS "${program}")
string(REGEX MATCH "\nVersion: ([^\n]*)" _ "${program}")
set(version ${CMAKE_MATCH_1})
foreach(lib libkplatform6 libkload6 libkprint6 libkiconio6)
  string(FIND "${program}" "${lib} (= ${version})" at)
  if(at LESS 0)
    message(FATAL_ERROR "dessinova6 does not depend on ${lib} (= ${version}):\n${program}")
  endif()
endforeach()
if(NOT program MATCHES "\nDepends: [^\n]*libc6 \\(>= [^\n]*libqt5widgets5[^\n]*")
  message(FATAL_ERROR "the Depends line lacks the libraries the program links:\n${program}")
endif()
if(NOT program MATCHES "\nRecommends: [^\n]*xdg-utils" OR program MATCHES "\nRecommends: [^\n]*gzip")
  message(FATAL_ERROR "dessinova6 should recommend xdg-utils and not the essential gzip:\n${program}")
endif()
dpkg_deb(files --contents ${deb_dessinova6})
expect_paths(dessinova6 "${files}"
    "./usr/bin/dessinova6 -> "
    ./usr/${LIBDIR}/dessinova6/dessinova6 ./usr/${LIBDIR}/dessinova6/dessinova6_pdf.so
    ./usr/${LIBDIR}/dessinova6/dessinova6_svg.so
    ./usr/${LIBDIR}/dessinova6/msg/kanvox.eng.msg ./usr/${LIBDIR}/dessinova6/common/icons/Dessinova6-one.png
    ./usr/share/dessinova6/pdf/kanvox4-EN.pdf ./usr/share/dessinova6/pdf/kanvox4-shortcuts-EN.pdf
    ./usr/share/dessinova6/pdf/rapidmotif-EN.pdf
    ./usr/share/applications/org.dessinova.Dessinova6.desktop
    ./usr/share/mime/packages/dessinova6-textile.xml
    ./usr/share/man/man1/dessinova6.1.gz)
# Nothing for building against the libraries, and no library of theirs.
if(files MATCHES "(/include/|\\.h\n|\\.so -> |\\.so\\.[0-9]|\\.pc\n|\\.cmake\n)")
  message(FATAL_ERROR "dessinova6 holds development or library files (${CMAKE_MATCH_1}):\n${files}")
endif()

# The libraries: each package named by its soname, the library in the
# multiarch folder, ldconfig's trigger instead of scripts.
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
  if(NOT LIBDIR MATCHES "^lib/[a-z0-9_]+-linux-[a-z0-9_]+$")
    message(FATAL_ERROR "the libraries are not in a multiarch folder: ${LIBDIR}")
  endif()
  # libKload.so.6 is libkload6
  string(REGEX REPLACE "\\.so\\.([0-9]+)$" "\\1" by_soname ${soname})
  string(TOLOWER "${by_soname}" by_soname)
  if(NOT package STREQUAL by_soname)
    message(FATAL_ERROR "${package} is not named by its soname ${soname}")
  endif()
  execute_process(COMMAND dpkg-deb --ctrl-tarfile ${deb} COMMAND tar -tf - OUTPUT_VARIABLE control)
  if(NOT control MATCHES "triggers" OR control MATCHES "post(inst|rm)")
    message(FATAL_ERROR "${package} should activate ldconfig's trigger and have no scripts:\n${control}")
  endif()
endforeach()

# The development package: headers, .so links, pkg-config and CMake files.
dpkg_deb(files --contents ${deb_libdessinova-dev})
expect_paths(libdessinova-dev "${files}" ./usr/include/dessinova/kload.h "./usr/${LIBDIR}/libKload.so -> "
             ./usr/${LIBDIR}/pkgconfig/libKload.pc ./usr/${LIBDIR}/cmake/libKload/libKloadConfig.cmake)
if(files MATCHES "\\.so\\.[0-9]+(\\.[0-9]+)* ")
  message(FATAL_ERROR "libdessinova-dev holds a run-time library:\n${files}")
endif()

# lintian: no error and no warning in any package. Notes (hardening of
# libraries whose code calls no checked function, the lack of a symbols
# file) may stay.
find_program(LINTIAN lintian)
if(NOT LINTIAN)
  message(FATAL_ERROR "lintian is not installed (scripts/deps.sh --test installs it)")
endif()
execute_process(COMMAND ${LINTIAN} --fail-on error,warning --tag-display-limit 0 ${debs}
                RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
message(STATUS "lintian:\n${log}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lintian finds errors or warnings:\n${log}")
endif()
