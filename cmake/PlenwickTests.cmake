# plenwick_add_test_program(): one way for every test folder to add a
# GoogleTest program with its labels, environment and other test properties.
#
#   plenwick_add_test_program(<target>
#     SOURCES <file>...                  the program's sources
#     LIBRARIES <library>...             what it links (GTest::gtest_main unless GUI)
#     LABELS <label>...                  e.g. mail tsan; "tsan" puts it in `make test-tsan`
#     [GUI]                              needs a display: tests are listed when CTest
#                                        runs, GTK kept quiet, leak checks off, 120 s
#     [ENVIRONMENT <VAR=value>...]
#     [ENVIRONMENT_MODIFICATION <VAR=op:value>...]
#     [FIXTURES_REQUIRED <fixture>...] [RESOURCE_LOCK <name>...]
#     [TIMEOUT <seconds>] [TEST_PREFIX <prefix>] [NO_PRETTY_VALUES]
#     [SERIAL_TESTS <test>...]           tests that run alone: they watch which
#                                        window holds the keyboard, and a window
#                                        of another test on the shared display
#                                        would take it
#     [DEFINITIONS <NAME=value>...])     compile definitions of the program
#
# gtest_discover_tests() hands PROPERTIES to set_tests_properties() as plain
# words, so a list value ("mail;tsan") splits and its second item is read as
# a property name. The properties are therefore set by a file that CTest
# includes right after the discovered tests, with each list kept whole.
#
# plenwick_add_threaded_test(<name> COMMAND ... PROGRAM <target> ...) is the
# same for a test that is not a GoogleTest program (add_test()).
#
# Every program labelled "tsan" is recorded in <build>/tsan_programs.txt;
# scripts/check-tsan-selection compares that list with what `ctest -L tsan`
# selects, so a lost label fails `make test-tsan` instead of hiding tests.

# plenwick_end_of_unit_tests(): in a test folder's list, the tests above need
# no display, no mail server and no desktop tool; with PLENWICK_UNIT_TESTS_ONLY
# (the Debian package build) the rest of the file is skipped. A macro, so its
# return() leaves the folder's list.
macro(plenwick_end_of_unit_tests)
  if(PLENWICK_UNIT_TESTS_ONLY)
    return()
  endif()
endmacro()

set(PLENWICK_GUI_TEST_ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=0" "GSETTINGS_BACKEND=memory" "NO_AT_BRIDGE=1")
set_property(GLOBAL PROPERTY PLENWICK_TSAN_PROGRAMS "")

# A CMake bracket argument that holds any text unchanged.
function(_plenwick_bracket out text)
  set(${out} "[==[${text}]==]" PARENT_SCOPE)
endfunction()

function(_plenwick_record_tsan target)
  set_property(GLOBAL APPEND PROPERTY PLENWICK_TSAN_PROGRAMS "$<TARGET_FILE:${target}>")
endfunction()

function(plenwick_add_test_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "GUI;NO_PRETTY_VALUES" "TIMEOUT;TEST_PREFIX"
    "SOURCES;LIBRARIES;LABELS;ENVIRONMENT;ENVIRONMENT_MODIFICATION;FIXTURES_REQUIRED;RESOURCE_LOCK;DEFINITIONS;SERIAL_TESTS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "plenwick_add_test_program(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SOURCES OR NOT arg_LABELS)
    message(FATAL_ERROR "plenwick_add_test_program(${target}): SOURCES and LABELS are required")
  endif()

  add_executable(${target} ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES})
  if(NOT arg_GUI)
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
  endif()
  if(arg_DEFINITIONS)
    target_compile_definitions(${target} PRIVATE ${arg_DEFINITIONS})
  endif()

  set(environment ${arg_ENVIRONMENT})
  set(timeout ${arg_TIMEOUT})
  set(discover_options DISCOVERY_TIMEOUT 60 TEST_LIST ${target}_TESTS)
  if(arg_GUI)
    list(PREPEND environment ${PLENWICK_GUI_TEST_ENVIRONMENT})
    if(NOT timeout)
      set(timeout 120)
    endif()
  endif()
  # A program that needs a display or a fixture is listed when CTest runs.
  if(arg_GUI OR arg_FIXTURES_REQUIRED)
    list(APPEND discover_options DISCOVERY_MODE PRE_TEST)
  endif()
  if(arg_TEST_PREFIX)
    list(APPEND discover_options TEST_PREFIX ${arg_TEST_PREFIX})
  endif()
  if(arg_NO_PRETTY_VALUES)
    list(APPEND discover_options NO_PRETTY_VALUES)
  endif()
  gtest_discover_tests(${target} ${discover_options})

  set(properties "")
  foreach(property LABELS ENVIRONMENT_MODIFICATION FIXTURES_REQUIRED RESOURCE_LOCK)
    if(arg_${property})
      _plenwick_bracket(value "${arg_${property}}")
      string(APPEND properties " ${property} ${value}")
    endif()
  endforeach()
  if(environment)
    _plenwick_bracket(value "${environment}")
    string(APPEND properties " ENVIRONMENT ${value}")
  endif()
  if(timeout)
    string(APPEND properties " TIMEOUT ${timeout}")
  endif()
  set(properties_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  file(WRITE ${properties_file}
    "# Written by plenwick_add_test_program(); included after the discovered tests.\n"
    "if(${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES${properties})\n"
    "endif()\n")
  foreach(test IN LISTS arg_SERIAL_TESTS)
    set(name "${arg_TEST_PREFIX}${test}")
    # CTest reads this file under old policies: list(FIND), not IN_LIST.
    file(APPEND ${properties_file}
      "list(FIND ${target}_TESTS \"${name}\" serial_index)\n"
      "if(NOT serial_index EQUAL -1)\n"
      "  set_tests_properties(\"${name}\" PROPERTIES RUN_SERIAL TRUE)\n"
      "endif()\n")
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties_file})

  if("tsan" IN_LIST arg_LABELS)
    _plenwick_record_tsan(${target})
  endif()
endfunction()

# A test that runs PROGRAM some other way (a script, an exit-code probe).
#   plenwick_add_threaded_test(<name> PROGRAM <target> COMMAND <command>...
#                              LABELS <label>... [ENVIRONMENT ...] [TIMEOUT s])
function(plenwick_add_threaded_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "GUI" "PROGRAM;TIMEOUT" "COMMAND;LABELS;ENVIRONMENT")
  add_test(NAME ${name} COMMAND ${arg_COMMAND})
  set(environment ${arg_ENVIRONMENT})
  if(arg_GUI)
    list(PREPEND environment ${PLENWICK_GUI_TEST_ENVIRONMENT})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${arg_LABELS}")
  if(environment)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
  endif()
  if(arg_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${arg_TIMEOUT})
  endif()
  if("tsan" IN_LIST arg_LABELS)
    _plenwick_record_tsan(${arg_PROGRAM})
  endif()
endfunction()

# Writes <build>/tsan_programs.txt; called once, after every test folder.
function(plenwick_write_tsan_programs)
  get_property(programs GLOBAL PROPERTY PLENWICK_TSAN_PROGRAMS)
  list(JOIN programs "\n" text)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/tsan_programs.txt CONTENT "${text}\n")
endfunction()
