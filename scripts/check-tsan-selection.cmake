# Fails unless `ctest -L tsan` in BUILD selects at least one test of every
# program that asked for the label (BUILD/tsan_programs.txt, written by
# plenwick_add_test_program()). A label lost on the way (for example a list
# value split by gtest_discover_tests) then fails the run instead of quietly
# leaving threaded tests out of ThreadSanitizer.
#
#   cmake -DBUILD=build-tsan -P scripts/check-tsan-selection.cmake
# (GUI programs list their tests when CTest runs, so run it under a display.)
cmake_minimum_required(VERSION 3.25)
if(NOT BUILD)
  message(FATAL_ERROR "usage: cmake -DBUILD=<build folder> -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
set(list_file ${BUILD}/tsan_programs.txt)
if(NOT EXISTS ${list_file})
  message(FATAL_ERROR "${list_file} is missing: configure ${BUILD} first")
endif()
file(STRINGS ${list_file} programs)
list(LENGTH programs wanted)
if(wanted EQUAL 0)
  message(FATAL_ERROR "no program asks for the tsan label in ${BUILD}")
endif()

get_filename_component(cmake_bin ${CMAKE_COMMAND} DIRECTORY)
execute_process(
  COMMAND ${cmake_bin}/ctest --test-dir ${BUILD} -L tsan --show-only=json-v1
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "ctest could not list the tsan tests of ${BUILD}:\n${errors}")
endif()

set(missing "")
set(total 0)
foreach(program IN LISTS programs)
  # Each selected test names its program in its command, as a whole string
  # or as the end of one (-DPROBE=<program>).
  set(rest "${listing}")
  set(count 0)
  while(TRUE)
    string(FIND "${rest}" "${program}\"" at)
    if(at EQUAL -1)
      break()
    endif()
    math(EXPR count "${count} + 1")
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${rest}" ${at} -1 rest)
  endwhile()
  get_filename_component(name ${program} NAME)
  message(STATUS "tsan: ${count} tests of ${name}")
  math(EXPR total "${total} + ${count}")
  if(count EQUAL 0)
    list(APPEND missing ${name})
  endif()
endforeach()

if(missing)
  list(JOIN missing ", " missing)
  message(FATAL_ERROR "the tsan label selects no test of: ${missing}")
endif()
message(STATUS "tsan: ${total} tests of ${wanted} programs selected")
