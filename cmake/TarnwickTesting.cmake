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
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${TN_TEST_ENV};${T_ENV}")
endfunction()

# add_test with the project's default environment.
function(tn_test name)
  add_test(NAME ${name} COMMAND ${ARGN})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${TN_TEST_ENV}")
endfunction()
