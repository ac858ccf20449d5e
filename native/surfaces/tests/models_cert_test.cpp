// One certificate over a Heston calibration and a surrogate vol grid: it verifies and lists both calls.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cert_test_world.h"
#include "nlohmann/json.hpp"
#include "tarnwick.h"
#include "tnsur_writer.h"

namespace {

// Prices ten calls under known Heston parameters, then runs a calibration and a surrogate vol grid
// between tn_cert_begin and tn_cert_end and checks the signed result. Pricing and model loading
// come before the certificate opens, so its call list must hold just the fit and then the grid.
// The signature is verified first; after that the certificate text itself is parsed for its calls
// and paths.
TEST(ModelsCertificate, CalibrationAndSurrogateRecordsVerify) {
  tn::testing::cert_world();
  tn::testing::load_world_signer();
  std::vector<double> T = {0.5, 1.0}, F = {100, 101}, D = {0.99, 0.97}, atm = {0.2, 0.2}, K, mkt(10);
  std::vector<int32_t> mat, call;
  for (int m = 0; m < 2; ++m)
    for (int j = 0; j < 5; ++j) {
      // Strikes 90, 95, 100, 105 and 110 repeat for both maturities, which gives the ten entries
      // that mkt was sized for.
      K.push_back(90 + 5 * j);
      mat.push_back(m);
      call.push_back(1);
    }
  const double pstar[5] = {0.04, 1.5, 0.05, 0.6, -0.6};
  ASSERT_EQ(tn_calib_heston_price(2, T.data(), F.data(), D.data(), atm.data(), 10, mat.data(), K.data(), call.data(),
                                  pstar, 32, mkt.data(), nullptr),
            0);
  tn::tnsur::Spec s = tn::tnsur::default_spec(5);
  tn::tnsur::fill(s, tn::tnsur::Weights::Pattern);
  const std::vector<uint8_t> b = tn::tnsur::write(s);
  tn_surrogate* m = nullptr;
  ASSERT_EQ(tn_surrogate_load_mem(b.data(), static_cast<int64_t>(b.size()), &m), 0);

  ASSERT_EQ(tn_cert_begin("models"), 0) << tn_last_error();
  double p[5] = {0.04, 1.0, 0.05, 0.5, -0.5}, info[5];
  const double lo[5] = {1e-4, 0.05, 1e-4, 0.01, -0.99}, hi[5] = {1, 10, 1, 3, 0.99};
  ASSERT_EQ(tn_calib_heston(2, T.data(), F.data(), D.data(), atm.data(), 10, mat.data(), K.data(), call.data(),
                            mkt.data(), nullptr, p, lo, hi, 32, 1, 10, info),
            0);
  std::vector<double> iv(204);
  ASSERT_EQ(tn_surrogate_vol_grid(m, 1, pstar, iv.data(), nullptr), 0);
  const char* text = nullptr;
  ASSERT_EQ(tn_cert_end(&text), 0) << tn_last_error();
  // Copied into a string at once, so the later parsing does not depend on how long the library
  // keeps its pointer valid.
  const std::string cert = text;
  tn_surrogate_free(m);
  char details[4096];
  ASSERT_EQ(tn_cert_verify_signature(cert.c_str(), details, sizeof details), 0) << tn_last_error();
  const auto v = nlohmann::json::parse(details);
  EXPECT_EQ(v["signature_valid"], true);
  const auto c = nlohmann::json::parse(cert);
  ASSERT_EQ(c["calls"].size(), 2u);
  EXPECT_EQ(c["calls"][0]["function"], "calib_heston");
  EXPECT_EQ(c["calls"][1]["function"], "surrogate_vol_grid");
  EXPECT_EQ(c["paths"], nlohmann::json::parse("[\"cpu\"]"));
}

}  // namespace
