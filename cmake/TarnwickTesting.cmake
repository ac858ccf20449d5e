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
