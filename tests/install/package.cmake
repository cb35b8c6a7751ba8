# Makes the Debian package and checks what it holds and what it depends on:
# cmake -DBUILD=<build> -DOUT=<folder> -DLIBDIR=<lib folder under the prefix> -P package.cmake
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND cpack -G DEB --config ${BUILD}/CPackConfig.cmake -B ${OUT}
                RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${log}")
endif()
file(GLOB debs ${OUT}/dessinova6_*.deb)
list(LENGTH debs n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "expected one dessinova6_<version>_<arch>.deb in ${OUT}, found: ${debs}")
endif()
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(name ${debs} NAME)
if(NOT name MATCHES "^dessinova6_[0-9]+\\.[0-9]+\\.[0-9]+_${arch}\\.deb$")
  message(FATAL_ERROR "package name ${name} is not dessinova6_<version>_${arch}.deb")
endif()

execute_process(COMMAND dpkg-deb --field ${debs} Package Version Architecture Depends
                OUTPUT_VARIABLE fields RESULT_VARIABLE rc)
message(STATUS "${fields}")
if(NOT rc EQUAL 0 OR NOT fields MATCHES "\nDepends: [^\n]*libc6 \\(>= [^\n]*libqt5widgets5[^\n]*")
  message(FATAL_ERROR "the Depends line lacks the libraries the program links:\n${fields}")
endif()
# The package's own libraries are no dependency of it.
if(fields MATCHES "libK(load|print|iconio)")
  message(FATAL_ERROR "the package depends on its own libraries:\n${fields}")
endif()

execute_process(COMMAND dpkg-deb --contents ${debs} OUTPUT_VARIABLE contents RESULT_VARIABLE rc)
foreach(path
    "./usr/bin/dessinova6 -> "
    ./usr/${LIBDIR}/dessinova6/dessinova6 ./usr/${LIBDIR}/dessinova6/dessinova6_pdf.so
    ./usr/${LIBDIR}/dessinova6/msg/kanvox.eng.msg ./usr/${LIBDIR}/dessinova6/common/icons/Dessinova6-one.png
    ./usr/${LIBDIR}/libKload.so.6 ./usr/${LIBDIR}/libKprint.so.6 ./usr/${LIBDIR}/libKiconio.so.6
    ./usr/share/dessinova6/pdf/kanvox4-EN.pdf ./usr/share/dessinova6/pdf/kanvox4-shortcuts-EN.pdf
    ./usr/share/dessinova6/pdf/rapidmotif-EN.pdf
    ./usr/share/applications/org.dessinova.Dessinova6.desktop
    ./usr/share/mime/packages/dessinova6-textile.xml)
  string(FIND "${contents}" " ${path}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the package lacks ${path}:\n${contents}")
  endif()
endforeach()
