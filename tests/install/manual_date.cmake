# The manuals carry the source's date, not the time they were printed, when
# the build gives one in SOURCE_DATE_EPOCH, and stay readable; printed again
# with the same date, a manual is the same file:
# cmake -DMAKEMANUAL=<tool> -DSOURCE=<source folder> -DOUT=<folder> -P manual_date.cmake
find_program(PDFINFO pdfinfo REQUIRED)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
# A date near the epoch and a recent one: neither is the time the test runs.
foreach(case "172800|Sat Jan  3 00:00:00 1970 UTC" "1766145600|Fri Dec 19 12:00:00 2025 UTC")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 epoch)
  list(GET case 1 date)
  set(pdf ${OUT}/manual-${epoch}.pdf)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 TZ=UTC
                          SOURCE_DATE_EPOCH=${epoch} ${MAKEMANUAL} text ${SOURCE}/manual/rapidmotif-EN.md ${pdf}
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "makemanual failed (${rc}):\n${err}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${PDFINFO} ${pdf}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE info ERROR_VARIABLE info)
  if(NOT rc EQUAL 0 OR NOT info MATCHES "\nCreationDate: +${date}\n" OR info MATCHES "Syntax (Error|Warning)")
    message(FATAL_ERROR "${pdf} should be dated ${date} and read without complaint:\n${info}")
  endif()
endforeach()

# The writer's hash tables are seeded at random unless the tool seeds them:
# among a few runs, two would differ.
file(READ ${OUT}/manual-172800.pdf first HEX)
foreach(run 1 2 3 4 5)
  set(pdf ${OUT}/again-${run}.pdf)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 TZ=UTC
                          SOURCE_DATE_EPOCH=172800 ${MAKEMANUAL} text ${SOURCE}/manual/rapidmotif-EN.md ${pdf}
                  RESULT_VARIABLE rc)
  file(READ ${pdf} again HEX)
  if(NOT rc EQUAL 0 OR NOT again STREQUAL first)
    message(FATAL_ERROR "${pdf} differs from ${OUT}/manual-172800.pdf, printed from the same source")
  endif()
endforeach()
