# libFuzzer programs (clang, fuzz preset). `make fuzz` runs each for a fixed time and `make fuzz-replay` once
# over its corpus, <build>/corpus/<program>, which the seed writers and seed files of each folder fill.

# tn_fuzzer(<name> [SOURCES <file>...] LINK <library>...): a fuzz target built from <name>.cpp unless other
# sources are given.
function(tn_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LINK" ${ARGN})
  if(NOT F_SOURCES)
    set(F_SOURCES ${name}.cpp)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LINK})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
endfunction()

# tn_fuzz_seed_writer(<name> <source> LINK <library>...): a program that writes seeds into the corpus folder,
# run by the build (target <name>_run).
function(tn_fuzz_seed_writer name source)
  cmake_parse_arguments(W "" "" "LINK" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${W_LINK})
  target_link_options(${name} PRIVATE -fsanitize=address,undefined)
  add_custom_target(${name}_run ALL COMMAND ${name} ${CMAKE_BINARY_DIR}/corpus DEPENDS ${name})
endfunction()
