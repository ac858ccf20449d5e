# The model half of the surfaces library: complex tangents, Heston, SABR, rough Bergomi and the surrogate
# networks. Included by this folder's CMakeLists.txt, which adds these sources to tn_surfaces.
set(TN_SURFACES_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/calib/heston.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calib/heston_calib.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calib/sabr.cpp)
