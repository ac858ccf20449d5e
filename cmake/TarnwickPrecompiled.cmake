# Precompiled headers for the App, the host and the test programs: the standard-library, JSON, Qt and GoogleTest
# headers that most of their files include anyway, parsed once per group of targets whose flags agree and shared
# with REUSE_FROM. Every file keeps its own includes, so it means the same with or without the PCH
# (-DTARNWICK_PCH=OFF builds without). The project's own headers never go in: touching one of them rebuilds only
# the files that include it.
#
# A group is the kind of code (position-independent library or PIE executable), the instruction set (App or native
# flags), and which of Qt Widgets, Qt Core, nlohmann::json and GoogleTest the target links. Each group's PCH is
# built by a small object library of its own with exactly those links, so no target's private definitions leak in;
# GCC refuses a PCH whose flags disagree with the file's (-Winvalid-pch, an error under TARNWICK_WERROR).

include(TarnwickTargetWalk)

option(TARNWICK_PCH "Precompile the system headers of the App, host and test targets" ON)

# Each list holds what at least half of the group's files include (counted over the compilers' dependency lists).
set(TN_PCH_STD
  <algorithm> <array> <chrono> <cmath> <cstddef> <cstdint> <cstring> <functional> <limits> <map> <memory>
  <optional> <span> <sstream> <stdexcept> <string> <string_view> <unordered_map> <utility> <vector>)
set(TN_PCH_STD_NATIVE_TESTS
  <array> <cmath> <cstddef> <cstdint> <cstring> <functional> <limits> <map> <memory> <optional> <sstream>
  <stdexcept> <string> <string_view> <utility> <vector>)
set(TN_PCH_JSON <nlohmann/json.hpp>)
set(TN_PCH_QT_CORE <QObject> <QString>)
set(TN_PCH_QT_WIDGETS <QPointer> <QFuture> <QUrl> <QWidget> <QImage> <QPainterPath>)
set(TN_PCH_GTEST <gtest/gtest.h>)

# The group a target belongs to and its number of C++ sources. The group is "" for targets that keep to plain
# compiles: those with their own optimisation, instruction-set or fuzzer options, with C sources, or with no C++
# source of their own.
function(_tn_pch_group target out files)
  set(${out} "" PARENT_SCOPE)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(kind exe)
  elseif(type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
    set(kind lib)
  else()
    return()
  endif()
  get_target_property(imported ${target} IMPORTED)
  if(imported)
    return()
  endif()
  get_target_property(options ${target} COMPILE_OPTIONS)
  if(options MATCHES "-O[0-3s]|-march=|-fsanitize=fuzzer")
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(cxx 0)
  foreach(s IN LISTS sources)
    if(s MATCHES "\\.c$")
      return()
    elseif(s MATCHES "\\.cpp$")
      math(EXPR cxx "${cxx} + 1")
    endif()
  endforeach()
  if(cxx EQUAL 0)
    return()
  endif()

  tn_link_closure(${target} closure)
  if("tn_native_flags" IN_LIST closure AND "tn_app_flags" IN_LIST closure)
    return()
  elseif("tn_native_flags" IN_LIST closure)
    set(isa native)
  elseif("tn_app_flags" IN_LIST closure)
    set(isa app)
  else()
    return()
  endif()
  set(group ${kind}_${isa})
  if("Qt6::Widgets" IN_LIST closure)
    string(APPEND group _widgets)
  elseif("Qt6::Core" IN_LIST closure)
    string(APPEND group _qtcore)
  endif()
  if("nlohmann_json::nlohmann_json" IN_LIST closure)
    string(APPEND group _json)
  endif()
  tn_closure_is_test(closure is_test)
  if(is_test)
    string(APPEND group _gtest)
  endif()
  set(${out} ${group} PARENT_SCOPE)
  set(${files} ${cxx} PARENT_SCOPE)
endfunction()

# The object library that builds a group's PCH: the group's links and headers and nothing else.
function(_tn_pch_owner group)
  set(owner tn_pch_${group})
  if(TARGET ${owner})
    return()
  endif()
  set(stub ${CMAKE_BINARY_DIR}/pch/${group}.cpp)
  if(NOT EXISTS ${stub})
    file(WRITE ${stub} "// The owner of a precompiled header; it compiles nothing of its own.\n")
  endif()
  add_library(${owner} OBJECT ${stub})
  if(group MATCHES "_native")
    set(headers ${TN_PCH_STD_NATIVE_TESTS})
    target_link_libraries(${owner} PRIVATE tn_native_flags)
  else()
    set(headers ${TN_PCH_STD})
    target_link_libraries(${owner} PRIVATE tn_app_flags)
  endif()
  if(group MATCHES "_widgets")
    target_link_libraries(${owner} PRIVATE Qt6::Widgets)
    list(APPEND headers ${TN_PCH_QT_CORE} ${TN_PCH_QT_WIDGETS})
  elseif(group MATCHES "_qtcore")
    target_link_libraries(${owner} PRIVATE Qt6::Core)
    list(APPEND headers ${TN_PCH_QT_CORE})
  endif()
  # Few native tests read JSON: their group leaves it out.
  if(group MATCHES "_json" AND NOT group MATCHES "_native")
    target_link_libraries(${owner} PRIVATE nlohmann_json::nlohmann_json)
    list(APPEND headers ${TN_PCH_JSON})
  endif()
  if(group MATCHES "_gtest")
    target_link_libraries(${owner} PRIVATE GTest::gtest)
    list(APPEND headers ${TN_PCH_GTEST})
  endif()
  if(group MATCHES "^exe_")
    # Executables compile as PIE, libraries as PIC; GCC takes a PCH only with the same choice.
    set_target_properties(${owner} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${owner} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  endif()
  target_precompile_headers(${owner} PRIVATE ${headers})
endfunction()

# Gives every eligible target below the APP directories, and every test program below the TESTS directories, its
# group's PCH. The native libraries themselves keep plain compiles: their objects are checked bit for bit. A group
# of fewer than four source files keeps plain compiles too: its PCH would cost more than it saves.
function(tn_precompile_headers)
  cmake_parse_arguments(P "" "" "APP;TESTS" ${ARGN})
  if(NOT TARNWICK_PCH OR TARNWICK_FUZZ)
    return()
  endif()
  set(groups "")
  foreach(scope APP TESTS)
    foreach(dir IN LISTS P_${scope})
      tn_targets_below(${dir} targets)
      foreach(t IN LISTS targets)
        _tn_pch_group(${t} group files)
        if(group AND (scope STREQUAL "APP" OR group MATCHES "_gtest$"))
          list(APPEND groups ${group})
          list(APPEND members_${group} ${t})
          math(EXPR files_${group} "${files_${group}} + ${files}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES groups)
  foreach(group IN LISTS groups)
    if(files_${group} GREATER_EQUAL 4)
      _tn_pch_owner(${group})
      foreach(t IN LISTS members_${group})
        target_precompile_headers(${t} REUSE_FROM tn_pch_${group})
        # GCC 12 reports its optimiser's bound checks inside library code read from a PCH as if that code were
        # the file's own (the same code read as text stays quiet, being a system header): those stay warnings.
        target_compile_options(${t} PRIVATE -Wno-error=array-bounds -Wno-error=stringop-overread
          -Wno-error=stringop-overflow -Wno-error=restrict)
      endforeach()
    endif()
  endforeach()
endfunction()
