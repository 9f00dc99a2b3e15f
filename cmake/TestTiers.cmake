# What the tests of some labels need built, so that a run of those labels builds only that
# (scripts/build --for-labels, through cmake/tier-targets.cmake).  Once the whole project is
# configured, test-tiers.txt in the top build directory says, one line each:
#   gtest LABEL PROGRAM        a gtest program whose tests carry LABEL
#   unknown PROGRAM            a gtest program whose labels were not noted: build everything
#   dir BINARY_DIR TARGET...   what a test added with add_test in that directory needs: the
#                              executables of its own directory (a VM test's program, a peer)
#                              and every program outside tests/ and bench/ (the panel,
#                              kesto-io), which tests start by path; or "all", where the
#                              directory says KESTO_TESTS_NEED_ALL (its tests package the build)
# and test-programs.txt, written when the build system is, "PATH TARGET" for every program: a
# test whose command or environment names one needs it too (a peer of another folder).
# A gtest program's labels are those it gives its tests and those of its directory and the
# directories above it.  Include this after GoogleTest.

# gtest_discover_tests as GoogleTest defines it, which CMake keeps as _gtest_discover_tests,
# after noting the program and the labels it gives its tests.
macro(gtest_discover_tests kesto_tiers_program)
  kesto_tiers_note_gtest(${kesto_tiers_program} ${ARGN})
  _gtest_discover_tests(${kesto_tiers_program} ${ARGN})
endmacro()

function(kesto_tiers_note_gtest program)
  # GoogleTest's own keywords, so that PROPERTIES ends where it ends for gtest_discover_tests.
  cmake_parse_arguments(
    PARSE_ARGV 1 arg "NO_PRETTY_TYPES;NO_PRETTY_VALUES"
    "TEST_PREFIX;TEST_SUFFIX;WORKING_DIRECTORY;TEST_LIST;DISCOVERY_TIMEOUT;XML_OUTPUT_DIR;DISCOVERY_MODE"
    "EXTRA_ARGS;PROPERTIES;TEST_FILTER;DISCOVERY_EXTRA_ARGS")
  set(labels)
  # PROPERTIES is name-value pairs, as set_tests_properties reads them.
  list(LENGTH arg_PROPERTIES n)
  set(i 0)
  while(i LESS n)
    list(GET arg_PROPERTIES ${i} name)
    math(EXPR i "${i} + 1")
    if(i LESS n)
      list(GET arg_PROPERTIES ${i} value)
      if(name STREQUAL "LABELS")
        list(APPEND labels ${value})
      endif()
    endif()
    math(EXPR i "${i} + 1")
  endwhile()
  string(REPLACE ";" "," labels "${labels}")
  set_property(GLOBAL APPEND PROPERTY KESTO_TIERS_GTEST "${program}|${labels}|${CMAKE_CURRENT_SOURCE_DIR}")
endfunction()

# The labels of a directory and of the directories above it, which its tests carry too.
function(kesto_tiers_directory_labels dir out)
  set(labels)
  while(dir)
    get_property(own DIRECTORY ${dir} PROPERTY LABELS)
    list(APPEND labels ${own})
    get_property(dir DIRECTORY ${dir} PROPERTY PARENT_DIRECTORY)
  endwhile()
  set(${out} ${labels} PARENT_SCOPE)
endfunction()

function(kesto_tiers_executables dir out)
  set(programs)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
    if(type STREQUAL "EXECUTABLE" AND NOT excluded)
      list(APPEND programs ${target})
    endif()
  endforeach()
  set(${out} ${programs} PARENT_SCOPE)
endfunction()

# Every directory of the project below DIR, DIR first.
function(kesto_tiers_directories dir out)
  set(all ${dir})
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    kesto_tiers_directories(${sub} below)
    list(APPEND all ${below})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

function(kesto_tiers_write)
  kesto_tiers_directories(${CMAKE_SOURCE_DIR} directories)
  set(programs_everywhere)
  foreach(dir IN LISTS directories)
    if(NOT dir MATCHES "^${CMAKE_SOURCE_DIR}/(tests|bench)(/|$)")
      kesto_tiers_executables(${dir} found)
      list(APPEND programs_everywhere ${found})
    endif()
  endforeach()

  set(lines)
  set(noted)
  get_property(gtests GLOBAL PROPERTY KESTO_TIERS_GTEST)
  foreach(entry IN LISTS gtests)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 program)
    list(APPEND noted ${program})
    list(GET entry 1 labels)
    list(GET entry 2 dir)
    string(REPLACE "," ";" labels "${labels}")
    kesto_tiers_directory_labels(${dir} inherited)
    set(labels ${labels} ${inherited})
    list(REMOVE_DUPLICATES labels)
    foreach(label IN LISTS labels)
      list(APPEND lines "gtest ${label} ${program}")
    endforeach()
  endforeach()
  # A program GoogleTest discovers tests of, but that was not noted here (a folder that included
  # GoogleTest again, which undoes the wrapper above): its labels are unknown, so every label
  # needs the whole build, rather than its tests going missing from a label's run.
  foreach(dir IN LISTS directories)
    kesto_tiers_executables(${dir} found)
    foreach(program IN LISTS found)
      get_target_property(discovered ${program} CTEST_DISCOVERED_TEST_COUNTER)
      if(discovered AND NOT program IN_LIST noted)
        list(APPEND lines "unknown ${program}")
      endif()
    endforeach()
  endforeach()
  foreach(dir IN LISTS directories)
    get_property(binary_dir DIRECTORY ${dir} PROPERTY BINARY_DIR)
    get_property(needs_all DIRECTORY ${dir} PROPERTY KESTO_TESTS_NEED_ALL)
    if(needs_all)
      list(APPEND lines "dir ${binary_dir} all")
    else()
      kesto_tiers_executables(${dir} needs)
      list(APPEND needs ${programs_everywhere})
      list(REMOVE_DUPLICATES needs)
      list(JOIN needs " " needs)
      list(APPEND lines "dir ${binary_dir} ${needs}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES lines)
  list(JOIN lines "\n" lines)
  file(WRITE ${CMAKE_BINARY_DIR}/test-tiers.txt "${lines}\n")

  set(programs)
  foreach(dir IN LISTS directories)
    kesto_tiers_executables(${dir} found)
    foreach(program IN LISTS found)
      string(APPEND programs "$<TARGET_FILE:${program}> ${program}\n")
    endforeach()
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/test-programs.txt CONTENT "${programs}")
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kesto_tiers_write)
