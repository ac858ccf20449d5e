# Test registration shared by every folder. Every test runs with QT_QPA_PLATFORM=offscreen unless it sets
# its own (a test that needs a real X server under Xvfb does).

set(TN_TEST_ENV "QT_QPA_PLATFORM=offscreen")

# Registers the GoogleTest cases of an executable, discovered when ctest runs.
function(tn_gtest target)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "ENV" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unlabelled)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  if(T_ENV)
    # A list cannot pass through the discovered tests' properties, so extra variables are set by running the
    # executable (for discovery and for every case) through `cmake -E env`.
    set_target_properties(${target} PROPERTIES
      CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND};-E;env;${TN_TEST_ENV};${T_ENV}")
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${TN_TEST_ENV}")
endfunction()

# add_test with the project's default environment.
function(tn_test name)
  add_test(NAME ${name} COMMAND ${ARGN})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${TN_TEST_ENV}")
endfunction()

# Test code (everything that links GoogleTest) with line tables only: a failing test still shows file and line
# in every backtrace and a debugger still stops on a line, while the tests compile about a third faster; the
# libraries under test keep the full debug information of the configuration. TARNWICK_TEST_OG compiles the test
# code at -Og as well (the level meant for debugging; GCC spends a third less time on these files than at -O2).
# The code under test keeps the configuration's optimisation, and neither level changes a floating-point result
# (no contraction or fast-math either way), so every test checks the same thing.
option(TARNWICK_TEST_LINE_TABLES "Compile test code with -g1" OFF)
option(TARNWICK_TEST_OG "Compile test code with -Og" OFF)
include(TarnwickTargetWalk)
function(tn_test_line_tables)
  set(options)
  if(TARNWICK_TEST_LINE_TABLES)
    list(APPEND options -g1)
  endif()
  if(TARNWICK_TEST_OG)
    list(APPEND options -Og)
  endif()
  if(NOT options)
    return()
  endif()
  foreach(dir IN LISTS ARGN)
    tn_targets_below(${dir} targets)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
        continue()
      endif()
      tn_link_closure(${t} closure)
      if("GTest::gtest" IN_LIST closure OR "GTest::GTest" IN_LIST closure OR "GTest::gmock" IN_LIST closure)
        target_compile_options(${t} PRIVATE ${options})
      endif()
    endforeach()
  endforeach()
endfunction()
