# The model half of the surfaces library: complex tangents, Heston, SABR, rough Bergomi and the surrogate
# networks. Included by this folder's CMakeLists.txt, which adds these sources to tn_surfaces.
set(TN_SURFACES_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/calib/heston.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calib/heston_rule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calib/heston_calib.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calib/sabr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calib/rbergomi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/surrogate/tnsur.cpp
  ${CMAKE_CURRENT_LIST_DIR}/surrogate/net.cpp
  ${CMAKE_CURRENT_LIST_DIR}/surrogate/price.cpp)

# Model files with chosen weights for the tests, the digest tool, the fuzz corpus and tnsur_make (not part
# of libtarnwick).
add_library(tn_tnsur_writer STATIC ${CMAKE_CURRENT_LIST_DIR}/tools/tnsur/tnsur_writer.cpp)
target_include_directories(tn_tnsur_writer PUBLIC ${CMAKE_CURRENT_LIST_DIR}/tools/tnsur)
target_link_libraries(tn_tnsur_writer PUBLIC tn_warnings)
# The grid nodes it writes must be the same doubles in every build.
target_compile_options(tn_tnsur_writer PRIVATE -ffp-contract=off)
if(TARNWICK_BUILD_TESTS AND NOT TARNWICK_FUZZ)
  add_executable(tnsur_make ${CMAKE_CURRENT_LIST_DIR}/tools/tnsur/tnsur_make.cpp)
  target_link_libraries(tnsur_make PRIVATE tn_tnsur_writer libtarnwick tn_warnings)
  target_include_directories(tnsur_make PRIVATE ${CMAKE_SOURCE_DIR}/native/include)
endif()
