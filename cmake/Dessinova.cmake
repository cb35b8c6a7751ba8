# Shared build settings and helpers.

set(DESSINOVA_WARNINGS -Wall -Wextra)

# The sanitizer build is also the fuzz build: with DESSINOVA_FUZZ (clang) the
# program's and libraries' files carry libFuzzer's coverage hooks, and the
# fuzz targets are linked as libFuzzer programs beside the replay programs
# the tests run.
if(DESSINOVA_FUZZ AND NOT CMAKE_C_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "DESSINOVA_FUZZ needs clang")
endif()
if(DESSINOVA_SANITIZE OR DESSINOVA_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(DESSINOVA_FUZZ)
  # Not for the tests' own code (tests/CMakeLists.txt takes it off there).
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(DESSINOVA_SANITIZE)
  add_compile_options(-fno-sanitize-recover=undefined)
endif()

# Source coverage of what runs, for scripts/fuzz-coverage.py.
if(DESSINOVA_COVERAGE)
  if(NOT CMAKE_C_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "DESSINOVA_COVERAGE needs clang")
  endif()
  add_compile_options(-fprofile-instr-generate -fcoverage-mapping)
  add_link_options(-fprofile-instr-generate)
endif()

# Only the shared objects whose symbols a program or library uses are
# loaded when it starts (some toolchains do this by default, not all). The
# sanitizers' runtimes are left as their compilers link them.
if(NOT DESSINOVA_SANITIZE AND NOT DESSINOVA_FUZZ)
  add_link_options("LINKER:--as-needed")
endif()

# lld links the large test programs in about half the time of the default linker.
find_program(DESSINOVA_LLD ld.lld)
if(DESSINOVA_LLD)
  add_link_options(-fuse-ld=lld)
endif()

add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${DESSINOVA_WARNINGS}>")
# Deleting a declared-only class skips its destructor: never accepted.
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-Werror=delete-incomplete>")

# dessinova_subsystem(<name> LINK <libs...>)
# One static library per program subsystem folder; its folder's parent is on
# the include path, so others write #include "core/ConfigFile.h".
function(dessinova_subsystem name)
  cmake_parse_arguments(A "" "" "LINK" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.ui)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  set(has_source FALSE)
  foreach(s ${srcs})
    if(s MATCHES "\\.(cpp|c)$")
      set(has_source TRUE)
    endif()
  endforeach()
  if(NOT has_source)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    if(NOT EXISTS ${stub})
      file(WRITE ${stub} "// subsystem without sources yet\n")
    endif()
    list(APPEND srcs ${stub})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/app)
  target_link_libraries(${name} PUBLIC ${A_LINK})
  # Folders that link Qt's widgets start from the header with them, the
  # others from the one without: no folder sees headers it does not link.
  if(Qt5::Widgets IN_LIST A_LINK)
    dessinova_use_shared_pch(${name} dessinova_app_pch)
  else()
    dessinova_use_shared_pch(${name} dessinova_app_gui_pch)
  endif()
endfunction()

# dessinova_c_library(<name> EXPORT_MACRO_DEFINE <define> SOURCES_GLOBS ... LINK ...)
function(dessinova_c_library name)
  cmake_parse_arguments(A "" "BUILD_DEFINE" "DIRS;LINK;PRIVATE_LINK" ${ARGN})
  set(globs)
  foreach(d ${A_DIRS})
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.h)
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${globs})
  add_library(${name} SHARED ${srcs})
  # Versioned with a soname of the major version: a program built against
  # one release runs with any later library of the same major version.
  set_target_properties(${name} PROPERTIES
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    PREFIX "" VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  target_compile_definitions(${name} PRIVATE ${A_BUILD_DEFINE})
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
                                            $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/dessinova>
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_LINK} PRIVATE ${A_PRIVATE_LINK})
  # Calls between a library's own exported functions bind inside it: fewer
  # lookups when the program starts and no jumps through the PLT.
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic-functions)
  # The C files keep their own file-local helpers of one name: compiled one by one.
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
endfunction()

# dessinova_shared_pch(<name> [LIBRARY] HEADER <file> LINK <targets...>)
# A precompiled header for many programs of one folder's options: <name>, a
# program of nothing, compiles <file> once per language, and each program
# that calls dessinova_use_shared_pch(<program> <name>) starts from that.
# With LIBRARY, <name> is a static library of nothing and the header serves
# static libraries (position-independent code as a library has it, not as
# a program has it).
# Such a header serves only files compiled with its options, so <name>_use
# gives each of them the include folders, macros and compile options of
# LINK's targets (Qt's module macros, its position-independent code),
# without linking them. GCC says when a file cannot use the header
# (-Winvalid-pch), clang refuses to compile it. The C header holds what
# <file> gives C, a C file of <name> compiles it.
function(dessinova_shared_pch name)
  cmake_parse_arguments(A "LIBRARY" "HEADER" "LINK" ${ARGN})
  add_library(${name}_use INTERFACE)
  foreach(t ${A_LINK})
    target_include_directories(${name}_use SYSTEM INTERFACE $<TARGET_PROPERTY:${t},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name}_use INTERFACE $<TARGET_PROPERTY:${t},INTERFACE_COMPILE_DEFINITIONS>)
    target_compile_options(${name}_use INTERFACE $<TARGET_PROPERTY:${t},INTERFACE_COMPILE_OPTIONS>)
  endforeach()
  # Qt's headers would have every object file ask for the Qt core library's
  # version symbol, also in the programs that do not link it.
  target_compile_definitions(${name}_use INTERFACE QT_NO_VERSION_TAGGING)
  set(main ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  set(c ${CMAKE_CURRENT_BINARY_DIR}/${name}_c.c)
  if(NOT EXISTS ${main})
    if(A_LIBRARY)
      file(WRITE ${main} "int ${name}_cxx() { return 0; }\n")
    else()
      file(WRITE ${main} "int main() { return 0; }\n")
    endif()
  endif()
  if(NOT EXISTS ${c})
    file(WRITE ${c} "int ${name}_c(void) { return 0; }\n")
  endif()
  if(A_LIBRARY)
    add_library(${name} STATIC ${main} ${c})
  else()
    add_executable(${name} ${main} ${c})
  endif()
  target_link_libraries(${name} PRIVATE ${name}_use ${A_LINK})
  target_precompile_headers(${name} PRIVATE ${A_HEADER})
  dessinova_moc_file_without_pch(${name})
  # clang's header otherwise records the times of the files it read, and
  # one the compiler cache hands out would not match a later checkout.
  target_compile_options(${name} PRIVATE "$<$<C_COMPILER_ID:Clang>:SHELL:-Xclang -fno-pch-timestamp>")
  dessinova_ccache_for_pch(${name})
endfunction()

function(dessinova_use_shared_pch target name)
  target_link_libraries(${target} PRIVATE ${name}_use)
  target_precompile_headers(${target} REUSE_FROM ${name})
  dessinova_ccache_for_pch(${target})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    dessinova_moc_file_without_pch(${target})
  endif()
endfunction()

# A program's file of moc output is empty where none of its headers
# declares a Qt object (every test and benchmark today), and GCC took most
# of a second per program only to load the precompiled header into it: it
# is compiled without (with its headers, where it has some).
function(dessinova_moc_file_without_pch target)
  get_target_property(autogen ${target} AUTOGEN_BUILD_DIR)
  if(NOT autogen)
    set(autogen ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen)
  endif()
  set_source_files_properties(${autogen}/mocs_compilation.cpp PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# ccache keeps the results of compiles that read a precompiled header only
# when told that its macros and the time macros may be taken as they are.
function(dessinova_ccache_for_pch target)
  foreach(lang C CXX)
    get_target_property(launcher ${target} ${lang}_COMPILER_LAUNCHER)
    if(launcher MATCHES "ccache")
      set_target_properties(${target} PROPERTIES
        ${lang}_COMPILER_LAUNCHER "env;CCACHE_SLOPPINESS=pch_defines,time_macros;${launcher}")
    endif()
  endforeach()
endfunction()

# A test program's own folders: data, settings, a runtime folder only it may
# enter (as a session's is), and temporary files, so that what one run or
# test leaves behind is never another's.
function(dessinova_test_home home)
  file(MAKE_DIRECTORY ${home}/data ${home}/config ${home}/run ${home}/tmp)
  execute_process(COMMAND chmod 700 ${home}/run)
endfunction()

# dessinova_test(<name> SOURCES ... LINK ... [QT] [OPTIMISED])
# A GoogleTest program registered with CTest. QT tests run offscreen.
# OPTIMISED: the program's own sources are compiled with optimisation (and
# the build's sanitizers), for a test whose time goes in its own reference
# computations (brute force over every pixel, unoptimised standard
# containers) rather than in the code it tests. They cannot start from the
# shared precompiled header, which is unoptimised.
function(dessinova_test name)
  cmake_parse_arguments(A "QT;OPTIMISED" "" "SOURCES;LINK;ARGS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LINK} dessinova_testsupport GTest::gtest_main GTest::gmock Threads::Threads)
  dessinova_use_shared_pch(${name} dessinova_test_pch)
  if(A_OPTIMISED)
    set_source_files_properties(${A_SOURCES} PROPERTIES SKIP_PRECOMPILE_HEADERS ON COMPILE_OPTIONS -O2)
  endif()
  # own folder: a test may share its name with its source folder
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  add_test(NAME ${name} COMMAND ${name} ${A_ARGS} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Each test program has its own data, settings and temporary folders, never the user's.
  set(home ${CMAKE_BINARY_DIR}/tests/home/${name})
  dessinova_test_home(${home})
  set(env "QT_QPA_PLATFORM=offscreen;DESSINOVA_SOURCE_DIR=${PROJECT_SOURCE_DIR};DESSINOVA_BINARY_DIR=${CMAKE_BINARY_DIR}"
          "FONTCONFIG_FILE=${PROJECT_SOURCE_DIR}/tests/support/fonts.conf"
          "XDG_DATA_HOME=${home}/data;XDG_CONFIG_HOME=${home}/config;XDG_RUNTIME_DIR=${home}/run;TMPDIR=${home}/tmp")
  if(A_QT)
    list(APPEND env "ASAN_OPTIONS=detect_leaks=0")
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 600)
endfunction()

# dessinova_bench(<name> SOURCES ... LINK ...)
function(dessinova_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LINK" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LINK} benchmark::benchmark Threads::Threads)
  dessinova_use_shared_pch(${name} dessinova_bench_pch)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# dessinova_fuzzer(<name> SOURCES ... LINK ... [CORPUS <dir>...] [DICT <file>] [OWN_SEEDS])
# With the tests, a replay program that runs every file of the fixture set
# and of its corpus folders once, registered as a test; with DESSINOVA_FUZZ,
# a libFuzzer program of the same objects in fuzz/libfuzzer. The fixture set
# is part of the replay's corpus and, unless OWN_SEEDS says its corpus holds
# seeds made from the set for it, of the fuzz run's. DICT names a libFuzzer
# dictionary the fuzz run passes.
function(dessinova_fuzzer name)
  cmake_parse_arguments(A "OWN_SEEDS" "DICT" "SOURCES;LINK;CORPUS" ${ARGN})
  if(NOT DESSINOVA_FUZZ AND NOT DESSINOVA_TESTS)
    return()
  endif()
  add_library(${name}_objects OBJECT ${A_SOURCES})
  target_link_libraries(${name}_objects PUBLIC ${A_LINK})
  if(DESSINOVA_FUZZ)
    add_executable(${name}_libfuzzer $<TARGET_OBJECTS:${name}_objects>)
    target_link_libraries(${name}_libfuzzer PRIVATE ${A_LINK})
    target_link_options(${name}_libfuzzer PRIVATE -fsanitize=fuzzer)
    # Its objects had their moc run already.
    set_target_properties(${name}_libfuzzer PROPERTIES OUTPUT_NAME ${name} AUTOMOC OFF AUTOUIC OFF AUTORCC OFF
                          RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz/libfuzzer)
    set_property(GLOBAL APPEND PROPERTY DESSINOVA_FUZZERS ${name}_libfuzzer)
  endif()
  if(DESSINOVA_TESTS)
    add_executable(${name} $<TARGET_OBJECTS:${name}_objects> ${PROJECT_SOURCE_DIR}/fuzz/replay_main.c)
    target_link_libraries(${name} PRIVATE ${A_LINK})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz
                          AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    add_test(NAME ${name}_replay COMMAND ${name} ${CMAKE_BINARY_DIR}/fixtures ${A_CORPUS})
    set(home ${CMAKE_BINARY_DIR}/tests/home/${name})
    dessinova_test_home(${home})
    set_tests_properties(${name}_replay PROPERTIES ENVIRONMENT
                         "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0;XDG_DATA_HOME=${home}/data;XDG_CONFIG_HOME=${home}/config;XDG_RUNTIME_DIR=${home}/run;TMPDIR=${home}/tmp"
                         TIMEOUT 600 FIXTURES_REQUIRED fixture_files)
  endif()
  # name=corpus folders|dictionary|own-seeds, as scripts/fuzz-run.sh reads it.
  set(entry "${name}=${A_CORPUS}|${A_DICT}|")
  if(A_OWN_SEEDS)
    string(APPEND entry "own-seeds")
  endif()
  set_property(GLOBAL APPEND PROPERTY DESSINOVA_FUZZ_CORPORA "${entry}")
endfunction()

# Adds every sub-folder of the current folder that has a CMakeLists.txt.
function(dessinova_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(c ${children})
    if(IS_DIRECTORY ${c} AND EXISTS ${c}/CMakeLists.txt)
      add_subdirectory(${c})
    endif()
  endforeach()
endfunction()

# dessinova_copy_beside_test_programs(<module>)
# The program loads its reader modules from beside itself; test and fuzz
# programs live in tests/bin and fuzz, so a copy of the module goes there.
function(dessinova_copy_beside_test_programs target)
  set(dirs ${CMAKE_BINARY_DIR}/fuzz)
  if(DESSINOVA_FUZZ)
    list(APPEND dirs ${CMAKE_BINARY_DIR}/fuzz/libfuzzer)
  endif()
  if(DESSINOVA_TESTS)
    list(APPEND dirs ${CMAKE_BINARY_DIR}/tests/bin)
  endif()
  foreach(dir ${dirs})
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}> ${dir}/)
  endforeach()
endfunction()

# dessinova_autogen_where_needed(<folder>)
# Every target of <folder> and its sub-folders whose sources (and the headers
# beside its C++ files, which moc would read too) declare no Qt object,
# include no moc output and list no form or resource file goes without moc,
# uic and rcc: each target's
# automatic step cost a fifth of a second of a build from nothing, and its
# empty file of moc output a compile. A file that needs moc after all fails
# to link (no meta-object), never silently. Generated files not there yet
# keep the step.
function(dessinova_autogen_where_needed dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(automoc ${t} AUTOMOC)
    get_target_property(autouic ${t} AUTOUIC)
    get_target_property(autorcc ${t} AUTORCC)
    if(NOT automoc AND NOT autouic AND NOT autorcc)
      continue()
    endif()
    get_target_property(srcs ${t} SOURCES)
    get_target_property(src_dir ${t} SOURCE_DIR)
    set(needed FALSE)
    foreach(s ${srcs})
      if(s MATCHES "^\\$<")
        continue()
      endif()
      if(NOT IS_ABSOLUTE ${s})
        set(s ${src_dir}/${s})
      endif()
      set(files ${s})
      if(s MATCHES "\\.(cpp|cxx|cc)$")
        string(REGEX REPLACE "\\.[a-z]+$" "" stem ${s})
        list(APPEND files ${stem}.h ${stem}.hpp)
      elseif(s MATCHES "\\.(ui|qrc)$")
        set(needed TRUE)
      elseif(NOT EXISTS ${s})
        set(needed TRUE)
      endif()
      foreach(f ${files})
        if(EXISTS ${f} AND NOT needed)
          file(STRINGS ${f} hit REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA|\\.moc\"|moc_" LIMIT_COUNT 1)
          if(hit)
            set(needed TRUE)
          endif()
        endif()
      endforeach()
      if(needed)
        break()
      endif()
    endforeach()
    if(NOT needed)
      set_target_properties(${t} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    endif()
  endforeach()
  get_property(subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subs})
    dessinova_autogen_where_needed(${sub})
  endforeach()
endfunction()
