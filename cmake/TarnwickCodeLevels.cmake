# Optimisation and debug levels by kind of code, for configurations that build to be worked on (the default
# preset; the sanitizer and baseline presets set the test code's only). The native library always keeps the configuration's own flags: its objects are checked bit for bit
# against the other builds and its numerics are what a developer steps through. The App and host code and the test
# code can compile at lighter levels: most of their compile time is GCC optimising and describing Qt's, the
# standard library's and GoogleTest's inline code again in every file.
#
#   TARNWICK_APP_CODE_OPTIONS   App and host code and the benchmark programs (what app/, host/ and bench/ define,
#                               and what links the App flags, but not GoogleTest), e.g. "-O1;-g1"
#   TARNWICK_TEST_CODE_OPTIONS  test code (what links GoogleTest: test programs and their support libraries),
#                               e.g. "-Og;-g1"
#
# -g1 keeps files and lines in every backtrace and breakpoint (no locals in the debugger); -Og is GCC's level for
# debugging. Neither level changes a floating-point result here (no contraction or fast-math at any level), so
# every test checks the same thing. Targets that choose their own optimisation keep it. The benchmarks' figures come
# from the Release build, where both lists are empty.
set(TARNWICK_APP_CODE_OPTIONS "" CACHE STRING "Compile options added to the App and host code")
set(TARNWICK_TEST_CODE_OPTIONS "" CACHE STRING "Compile options added to the test code")

include(TarnwickTargetWalk)

# Called once every target and its links are known (the precompiled headers' owners included, so each PCH is
# built at the level of the files that read it).
function(tn_code_levels)
  if(NOT TARNWICK_APP_CODE_OPTIONS AND NOT TARNWICK_TEST_CODE_OPTIONS)
    return()
  endif()
  foreach(dir IN LISTS ARGN)
    tn_targets_below(${dir} targets)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      get_target_property(imported ${t} IMPORTED)
      if(imported OR type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
        continue()
      endif()
      get_target_property(own ${t} COMPILE_OPTIONS)
      if(own MATCHES "-O[0-3sg]")
        continue()
      endif()
      tn_link_closure(${t} closure)
      tn_closure_is_test(closure is_test)
      get_target_property(home ${t} SOURCE_DIR)
      if(is_test)
        target_compile_options(${t} PRIVATE ${TARNWICK_TEST_CODE_OPTIONS})
      elseif(home MATCHES "^${CMAKE_SOURCE_DIR}/(app|host|bench)(/|$)"
             OR ("tn_app_flags" IN_LIST closure AND NOT "tn_native_flags" IN_LIST closure))
        target_compile_options(${t} PRIVATE ${TARNWICK_APP_CODE_OPTIONS})
      endif()
    endforeach()
  endforeach()
endfunction()
