# Tests of the model half of the surfaces library.
add_executable(tn_surfaces_models_tests
  ${CMAKE_CURRENT_LIST_DIR}/tests/hdual_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/heston_price_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/heston_quadrature_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/heston_calib_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/sabr_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/tnsur_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/surrogate_eval_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/surrogate_price_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/rbergomi_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/tnsur_fuzz_replay_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/models_cert_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fuzz/tnsur_fuzz_bodies.cpp)
target_include_directories(tn_surfaces_models_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests
  ${CMAKE_CURRENT_LIST_DIR}/fuzz
  ${CMAKE_SOURCE_DIR}/native/european/tests ${CMAKE_SOURCE_DIR}/native/frame/tests)
target_compile_options(tn_surfaces_models_tests PRIVATE -fno-tree-slp-vectorize)
target_link_libraries(tn_surfaces_models_tests PRIVATE tn_surfaces tn_tnsur_writer tn_keytool tn_native_test_support
  nlohmann_json::nlohmann_json OpenSSL::Crypto mpfr gmp)
tn_gtest(tn_surfaces_models_tests LABEL native)

add_executable(surrogate_path_probe ${CMAKE_CURRENT_LIST_DIR}/tests/surrogate_path_probe.cpp)
target_compile_options(surrogate_path_probe PRIVATE -fno-tree-slp-vectorize)
target_link_libraries(surrogate_path_probe PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,tn_surfaces>" tn_frame
  tn_tnsur_writer tn_native_flags)
add_dependencies(tn_surfaces_models_tests surrogate_path_probe tnsur_make)
