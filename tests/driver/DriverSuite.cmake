# add_driver_suite(NAME PEER_SOURCE [BUILD_ONLY] [LABELS label...] [PROPERTIES prop value...])
#
# Builds the shared driver suite (driver_suite.cpp) with one implementation of peer.h into the
# executable NAME, linked against the real libkesto, and registers its tests as "NAME.<test>"
# with the given labels and test properties.  With BUILD_ONLY no test is registered: for a peer
# that exists only where the caller runs NAME (inside a VM), the caller adds the test that runs
# it there.  Whatever else the peer needs, add to NAME with target_sources /
# target_link_libraries after the call.
function(add_driver_suite name peer_source)
  cmake_parse_arguments(PARSE_ARGV 2 arg "BUILD_ONLY" "" "LABELS;PROPERTIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "add_driver_suite(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${name} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/driver_suite.cpp ${peer_source})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  # kesto after the test support, whose boards.conf fixture calls the library.
  target_link_libraries(${name} PRIVATE kesto_test_support kesto GTest::gtest_main)
  if(NOT arg_BUILD_ONLY)
    gtest_discover_tests(${name} TEST_PREFIX ${name}. PROPERTIES LABELS "${arg_LABELS}"
                         ${arg_PROPERTIES})
  endif()
endfunction()
