# Registers the tests of a GUI test binary (they need a display, so they are
# listed when CTest runs, not when building).
#
# gtest_discover_tests() flattens list-valued PROPERTIES: LABELS "a;b" reaches
# set_tests_properties() as LABELS a b, which reads b as a property name, so
# only the first label and the first environment variable would stick. The
# labels and the environment are therefore set by a file that CTest includes
# right after the discovered tests.
function(plenwick_add_gui_tests target labels)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_LIST ${target}_TESTS)
  set(properties_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  file(WRITE ${properties_file}
    "if(${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${labels}\"\n"
    "    ENVIRONMENT \"ASAN_OPTIONS=detect_leaks=0;GSETTINGS_BACKEND=memory;NO_AT_BRIDGE=1\" TIMEOUT 120)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties_file})
endfunction()
