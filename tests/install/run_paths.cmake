# Every entry of the run paths of the given ELF files (RUNPATH or RPATH) is
# $ORIGIN, a path under it, or an absolute folder. An empty entry, or one
# relative to nothing, makes the dynamic loader look in whatever folder the
# program was started from, where anyone may have put a library of the same
# name.
#
#   cmake -DFILES="a;b;..." -P run_paths.cmake
find_program(READELF readelf REQUIRED)
set(failures "")
foreach(file IN LISTS FILES)
  execute_process(COMMAND ${READELF} -d ${file} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    string(APPEND failures "${file}: readelf failed\n")
    continue()
  endif()
  string(REGEX MATCHALL "Library (runpath|rpath): \\[[^]\n]*\\]" entries "${dynamic}")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^Library (runpath|rpath): \\[(.*)\\]$" "\\2" path "${entry}")
    # ':' separates entries; keep empty ones, so mark each first.
    string(REPLACE ":" ";<>" parts "<>${path}")
    foreach(part IN LISTS parts)
      string(REGEX REPLACE "^<>" "" part "${part}")
      if(NOT part MATCHES "^/" AND NOT part MATCHES "^\\$ORIGIN(/|$)" AND NOT part MATCHES "^\\$\\{ORIGIN\\}(/|$)")
        string(APPEND failures "${file}: run path [${path}] has the entry '${part}'\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
