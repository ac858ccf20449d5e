# Compiler settings shared by every target of the project.

# Warnings for project code; -Werror only where the configuration asks for it (the default and release presets),
# so a packager's own configuration never fails on a warning a newer compiler adds.
add_library(tn_warnings INTERFACE)
target_compile_options(tn_warnings INTERFACE -Wall -Wextra -Wpedantic -Wno-psabi)
if(TARNWICK_WERROR)
  target_compile_options(tn_warnings INTERFACE -Werror)
  # At -O3 GCC 12 follows std::string's copies through deep inlining into its own <bits/char_traits.h> and
  # reports overlaps that cannot happen (a known fault of that compiler, in a system header): that one stays a
  # warning there, every other warning stays an error.
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    target_compile_options(tn_warnings INTERFACE -Wno-error=restrict)
  endif()
endif()

if(TARNWICK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # Tests shrink their largest sweeps under the sanitizers (they run several times slower).
  add_compile_definitions(TN_SANITIZED=1)
endif()

if(TARNWICK_TSAN)
  if(TARNWICK_SANITIZE)
    message(FATAL_ERROR "TARNWICK_TSAN and TARNWICK_SANITIZE cannot be combined")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # The same shrunken sweeps as under AddressSanitizer: ThreadSanitizer is slower still.
  add_compile_definitions(TN_SANITIZED=1)
endif()

# Linking: mold where the machine has it (Debian packages it; scripts/setup installs it), else the toolchain's
# default linker. The programs are the same; their links take a fraction of the time.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=mold" TN_HAVE_MOLD)
if(TN_HAVE_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# Debug information beside the objects (.dwo files) rather than in every executable that links them: the links
# copy a fraction of the bytes and the debugger still finds every line. With mold the executables also carry a
# .gdb_index, so a debugger starts without reading all of it.
option(TARNWICK_SPLIT_DWARF "Keep debug information in .dwo files beside the objects" OFF)
if(TARNWICK_SPLIT_DWARF)
  add_compile_options(-gsplit-dwarf)
  if(TN_HAVE_MOLD)
    add_compile_options(-ggnu-pubnames)
    add_link_options(-Wl,--gdb-index)
  endif()
endif()

# Numerics of the native library: no contraction (wanted fused multiply-adds are explicit), no fast-math,
# default rounding only. -fno-math-errno changes no result and lets sqrt inline.
add_library(tn_native_flags INTERFACE)
target_link_libraries(tn_native_flags INTERFACE tn_warnings)
target_compile_options(tn_native_flags INTERFACE
  -ffp-contract=off -fno-math-errno -fvisibility=hidden -fvisibility-inlines-hidden)
if(TARNWICK_BASELINE)
  target_compile_options(tn_native_flags INTERFACE -march=x86-64)
  target_compile_definitions(tn_native_flags INTERFACE TARNWICK_BASELINE=1)
else()
  target_compile_options(tn_native_flags INTERFACE -march=x86-64-v3)
endif()

# App and host: plain x86-64, the same warnings.
add_library(tn_app_flags INTERFACE)
target_link_libraries(tn_app_flags INTERFACE tn_warnings)
target_compile_options(tn_app_flags INTERFACE -march=x86-64)
