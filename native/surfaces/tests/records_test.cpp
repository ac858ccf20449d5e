// Call records of every export: function, n, params text and each array's name, type and length; a failing
// call records nothing. One signed certificate over a batch fit and an exposure call.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cert_test_world.h"
#include "record_util.h"
#include "recording.h"
#include "tarnwick.h"
#include "test_util.h"

namespace {

using namespace tn::surfaces::testing;

// Small inputs, enough for every export to succeed.
struct Inputs {
  // K and one have twelve entries, matching the two expiries of six options that off describes. k,
  // iv, w and K start empty because the constructor fills them. one stands in for whatever column
  // needs a harmless constant.
  std::vector<double> k, iv, w, K, T{0.5, 1.0}, one{1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
  std::vector<int64_t> off{0, 6, 12};
  std::vector<int32_t> call{1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}, bucket{0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
  Inputs() {
    // The options of an expiry are contiguous, as off {0, 6, 12} requires. In expiry 0 k runs from
    // -0.25 to 0.25, so the first iv is 0.2 + 0.05 * 0.0625 = 0.203125; expiry 1 lies 0.01 higher.
    // K restarts at 90 for the second expiry.
    for (int e = 0; e < 2; ++e)
      for (int i = 0; i < 6; ++i) {
        k.push_back(-0.25 + 0.1 * i);
        iv.push_back(0.2 + 0.05 * (k.back() * k.back()) + 0.01 * e);
        w.push_back(1.0);
        K.push_back(90.0 + i);
      }
  }
};

// Takes the recording and reduces it to one shape string. The size check is an EXPECT because
// ASSERT cannot be used in a function that returns a value; on an empty recording the result is
// "", so the caller's comparison fails instead of indexing a missing element.
std::string only_record() {
  const nlohmann::ordered_json recs = take_records();
  EXPECT_EQ(recs.size(), 1u);
  return recs.empty() ? "" : record_shape(recs[0]);
}

// Runs the cases, then reuses the fits and the ssvi they filled in the checks after the loop, so
// the order of the parts matters.
TEST(Records, EveryExportRecordsItsShape) {
  Inputs in;
  const int64_t N = 12;
  // Scratch outputs shared by the cases and sized above the largest one: scanner_slices writes 84
  // doubles, and no status, sel or flags array exceeds 12 entries. Their contents are not
  // compared.
  std::vector<double> out(200), out2(200), out3(200), out4(200);
  std::vector<int32_t> st(20), st2(20);
  tn_svi_fit fits[2];
  tn_ssvi_fit ssvi;
  struct Case {
    std::function<int32_t()> call;
    const char* shape;
  };
  // Each shape is the complete expected text, so a renamed array, a changed order or a changed
  // length fails. Params are compared after parsing and dumping, which hides trailing zeros but
  // still tells an integer 2 from 2.0. Omitted fit weights vanish from the inputs, and a NaN T
  // appears as null.
  const Case cases[] = {
      {[&] { return tn_surface_fit_svi(6, in.k.data(), in.iv.data(), in.w.data(), &fits[0], 0.5); },
       R"(surface_fit_svi 6 {"T":0.5} cpu | k:f64:6,iv:f64:6,weights:f64:6 | fit:f64:7)"},
      {[&] { return tn_surface_fit_svi(6, in.k.data(), in.iv.data(), nullptr, &fits[0], std::nan("")); },
       R"(surface_fit_svi 6 {"T":null} cpu | k:f64:6,iv:f64:6 | fit:f64:7)"},
      {[&] {
         // n is the option total 12, not the number of expiries, which goes to params instead. T
         // moves from params to the inputs because there is one per expiry, and the fits are 2 * 7
         // = 14 doubles. The offsets are int64 here but recorded as f64.
         return tn_surface_fit_svi_batch(2, in.off.data(), in.k.data(), in.iv.data(), nullptr, in.T.data(), fits);
       },
       R"(surface_fit_svi_batch 12 {"expiries":2} cpu | offsets:f64:3,k:f64:12,iv:f64:12,T:f64:2 | fits:f64:14)"},
      {[&] {
         // When weights are given they come after T in the record, although the argument list has
         // them before it.
         return tn_surface_fit_ssvi(2, in.off.data(), in.k.data(), in.iv.data(), in.w.data(), in.T.data(), &ssvi,
                                    out.data());
       },
       R"(surface_fit_ssvi 12 {"expiries":2} cpu | offsets:f64:3,k:f64:12,iv:f64:12,T:f64:2,weights:f64:12 | fit:f64:4,theta:f64:2)"},
      {[&] {
         // The scalar spot 100 is recorded as an array of length 1. Unlike the omitted fit
         // weights, a NULL dealer_pos or multiplier keeps its place in the list as "-:0".
         return tn_gex_exposure(N, 100, in.iv.data(), in.k.data(), in.k.data(), in.k.data(), in.one.data(), nullptr,
                                nullptr, in.call.data(), 2, in.bucket.data(), 2, nullptr, out.data(), out2.data());
       },
       R"(gex_exposure 12 {"convention":2,"nbuckets":2} cpu | S:f64:1,gamma:f64:12,delta:f64:12,vanna:f64:12,charm:f64:12,oi:f64:12,dealer_pos:-:0,multiplier:-:0,is_call:i32:12,bucket:i32:12 | series:-:0,by_bucket:f64:24,totals:f64:5)"},
      {[&] {
         // bucket is passed here, yet by_bucket is NULL, and the record then shows bucket as
         // "-:0". The series has 72 values, six for each of the 12 options.
         return tn_gex_exposure(N, 100, in.iv.data(), in.k.data(), in.k.data(), in.k.data(), in.one.data(),
                                in.one.data(), in.one.data(), in.call.data(), 4, in.bucket.data(), 2, out.data(),
                                nullptr, nullptr);
       },
       R"(gex_exposure 12 {"convention":4,"nbuckets":2} cpu | S:f64:1,gamma:f64:12,delta:f64:12,vanna:f64:12,charm:f64:12,oi:f64:12,dealer_pos:f64:12,multiplier:f64:12,is_call:i32:12,bucket:-:0 | series:f64:72,by_bucket:-:0,totals:-:0)"},
      {[&] { return tn_gex_max_pain(6, in.k.data(), in.iv.data(), in.iv.data(), out.data(), nullptr); },
       R"(gex_max_pain 6 {} cpu | K:f64:6,oi_call:f64:6,oi_put:f64:6 | pain:f64:6)"},
      {[&] {
         // one serves as K, so the strikes within an expiry are equal. The call must still return
         // 0; the per-expiry status is recorded but its value is not examined.
         return tn_event_atm(2, in.off.data(), in.one.data(), in.iv.data(), in.iv.data(), in.T.data(), in.T.data(),
                             in.T.data(), 100, out.data(), st.data());
       },
       R"(event_atm 12 {} cpu | offsets:f64:3,K:f64:12,call_mid:f64:12,put_mid:f64:12,S:f64:1,T_disc:f64:2,T_vol:f64:2,r:f64:2 | out:f64:6,status:i32:2)"},
      {[&] {
         // The three time arrays share the same negative values. That does not fail the call as a
         // whole, and out has six doubles for each of the three elements.
         return tn_event_implied(3, in.k.data(), in.iv.data(), in.k.data(), in.iv.data(), in.k.data(), in.iv.data(),
                                 out.data(), st.data());
       },
       R"(event_implied 3 {} cpu | t1:f64:3,iv1:f64:3,t2:f64:3,iv2:f64:3,t3:f64:3,iv3:f64:3 | out:f64:18,status:i32:3)"},
      {[&] {
         // Mixes given and omitted optional arrays on both sides: call_price, Q and contrib are
         // NULL and appear as "-:0" in their fixed positions, while put_price, sel and dK have a
         // length of 12.
         return tn_ivix_strip(2, in.off.data(), in.one.data(), in.iv.data(), in.iv.data(), in.iv.data(), in.iv.data(),
                              nullptr, in.iv.data(), in.T.data(), in.T.data(), out.data(), st.data(), st2.data(),
                              nullptr, out2.data(), nullptr);
       },
       R"(ivix_strip 12 {} cpu | offsets:f64:3,K:f64:12,call_bid:f64:12,call_ask:f64:12,put_bid:f64:12,put_ask:f64:12,call_price:-:0,put_price:f64:12,T:f64:2,R:f64:2 | term:f64:14,status:i32:2,sel:i32:12,Q:-:0,dK:f64:12,contrib:-:0)"},
      {[&] {
         // The second term, T2, sigma2_2 and M2, may be left out as a whole. A NaN M_year is
         // recorded as null, since JSON has no NaN.
         return tn_ivix_constant_maturity(2, in.T.data(), in.T.data(), in.T.data(), nullptr, nullptr, nullptr,
                                          in.T.data(), std::nan(""), out.data());
       },
       R"(ivix_constant_maturity 2 {"M_year":null} cpu | T1:f64:2,sigma2_1:f64:2,M1:f64:2,T2:-:0,sigma2_2:-:0,M2:-:0,M_cm:f64:2 | index:f64:2)"},
      {[&] {
         return tn_ivix_constant_maturity(2, in.T.data(), in.T.data(), in.T.data(), in.T.data(), in.T.data(),
                                          in.T.data(), in.T.data(), 525600, out.data());
       },
       R"(ivix_constant_maturity 2 {"M_year":525600} cpu | T1:f64:2,sigma2_1:f64:2,M1:f64:2,T2:f64:2,sigma2_2:f64:2,M2:f64:2,M_cm:f64:2 | index:f64:2)"},
      {[&] {
         // greeks and out both hold seven doubles per position, 14 for two. With group and totals
         // both NULL, ngroups may be 0.
         return tn_replay_attribute(2, in.k.data(), in.k.data(), in.k.data(), in.k.data(), in.k.data(), in.k.data(),
                                    in.k.data(), in.k.data(), in.k.data(), in.k.data(), nullptr, 0, out.data(),
                                    nullptr);
       },
       R"(replay_attribute 2 {} cpu | F0:f64:2,F1:f64:2,T0:f64:2,T1:f64:2,iv0:f64:2,iv1:f64:2,v0:f64:2,v1:f64:2,greeks:f64:14,scale:f64:2,group:-:0 | out:f64:14,totals:-:0)"},
      {[&] { return tn_replay_mark(2, in.off.data(), in.k.data(), in.k.data(), in.k.data(), out.data()); },
       R"(replay_mark 12 {} cpu | offsets:f64:3,bid:f64:12,ask:f64:12,w:f64:12 | out:f64:4)"},
      {[&] { return tn_replay_exp(5, in.k.data(), out.data()); },
       R"(replay_exp 5 {} cpu | x:f64:5 | out:f64:5)"},
      {[&] { return tn_replay_log(0, nullptr, nullptr); }, R"(replay_log 0 {} cpu | x:-:0 | out:-:0)"},
      {[&] {
         // Three sizes meet in the outputs: params has six doubles per expiry (12), status one per
         // expiry, and out seven per option (84).
         return tn_scanner_slices(2, in.off.data(), in.K.data(), in.iv.data(), in.iv.data(), in.iv.data(),
                                  in.iv.data(), in.call.data(), nullptr, in.T.data(), in.T.data(), in.T.data(), 3,
                                  out.data(), st.data(), out2.data(), st2.data());
       },
       R"(scanner_slices 12 {"irls":3} cpu | offsets:f64:3,K:f64:12,iv:f64:12,iv_spread:f64:12,mid:f64:12,hs:f64:12,is_call:i32:12,loo:-:0,F:f64:2,D:f64:2,T:f64:2 | params:f64:12,status:i32:2,out:f64:84,flags:i32:12)"},
      {[&] {
         return tn_scanner_price(4, in.one.data(), in.one.data(), in.one.data(), in.one.data(), in.iv.data(),
                                 in.call.data(), out.data());
       },
       R"(scanner_price 4 {} cpu | F:f64:4,D:f64:4,K:f64:4,T:f64:4,sigma:f64:4,is_call:i32:4 | price:f64:4)"},
  };
  // Recording restarts for each case, so a record left by an earlier one cannot be mistaken for
  // the current call's. The ASSERT ends the test at the first failing call and prints its shape to
  // identify it.
  for (const Case& c : cases) {
    tn::recording_start();
    ASSERT_EQ(c.call(), 0) << c.shape << ": " << tn_last_error();
    EXPECT_EQ(only_record(), c.shape);
  }
  // The recorded fit digests what was written: the record's first seven fields.
  tn::recording_start();
  ASSERT_EQ(tn_surface_fit_svi(6, in.k.data(), in.iv.data(), nullptr, &fits[0], 0.5), 0);
  const nlohmann::ordered_json rec = take_records();
  // Copies the fields into one contiguous array in the order the record uses. The digest covers
  // the bytes, so swapping two fields here or a difference in the last bit would break the match.
  const double seven[7] = {fits[0].a, fits[0].b, fits[0].rho, fits[0].m, fits[0].sigma, fits[0].rmse, fits[0].min_g};
  EXPECT_EQ(digest_of(rec[0]["outputs"], "fit"), tn::recorded_array_digest({"fit", seven, nullptr, 7}));
  // Failing calls record nothing, and the calls that leave the last error do not record at all.
  tn::recording_start();
  EXPECT_EQ(tn_surface_fit_svi(-1, in.k.data(), in.iv.data(), nullptr, &fits[0], 0.5), -2);
  // Convention 7 is what gets this refused: the certificate test makes the same call with
  // convention 0, and it succeeds.
  EXPECT_EQ(tn_gex_exposure(N, 100, in.iv.data(), in.k.data(), in.k.data(), in.k.data(), in.one.data(), nullptr,
                            nullptr, in.call.data(), 7, nullptr, 0, nullptr, nullptr, out.data()),
            -2);
  // These three calls succeed, unlike the two above, so the empty recording shows that they leave
  // no record even on success.
  EXPECT_EQ(tn_svi_iv(&fits[0].a, 6, in.k.data(), out.data(), 1.0), 0);
  // The result is a count of violations, where a negative value would mean an error, hence >= 0
  // instead of == 0. fits[1] still comes from the batch case and fits[0] from the single fit.
  EXPECT_EQ(tn_svi_calendar_violations(2, fits, in.T.data(), -0.5, 0.5, 11) >= 0, true);
  EXPECT_EQ(tn_ssvi_iv(&ssvi.rho, 6, in.k.data(), out.data(), 0.04, 1.0), 0);
  // One take covers the five calls since the last recording_start.
  EXPECT_TRUE(take_records().empty());
}

TEST(Records, SignedCertificateListsTheCalls) {
  // The certificate world and its signer are set up before tn_cert_begin, so the finished
  // certificate can be signed.
  tn::testing::cert_world();
  tn::testing::load_world_signer();
  Inputs in;
  tn_svi_fit fits[2];
  std::vector<double> tot(5);
  ASSERT_EQ(tn_cert_begin("surfaces end to end"), 0) << tn_last_error();
  ASSERT_EQ(tn_surface_fit_svi_batch(2, in.off.data(), in.k.data(), in.iv.data(), nullptr, in.T.data(), fits), 0);
  ASSERT_EQ(tn_gex_exposure(12, 100, in.iv.data(), in.k.data(), in.k.data(), in.k.data(), in.one.data(), nullptr,
                            nullptr, in.call.data(), 0, nullptr, 0, nullptr, nullptr, tot.data()),
            0);
  const char* text = nullptr;
  // tn_cert_end sets text to the finished certificate. The test does not free it.
  ASSERT_EQ(tn_cert_end(&text), 0);
  ASSERT_NE(text, nullptr);
  char details[4096];
  // details receives the verifier's explanation, which is shown when the result is not 0.
  EXPECT_EQ(tn_cert_verify_signature(text, details, sizeof details), 0) << details;
  const nlohmann::ordered_json cert = nlohmann::ordered_json::parse(text);
  // Exactly two entries: begin and end do not list themselves. The size is asserted before the
  // entries are indexed, and they follow the order in which the calls were made.
  ASSERT_EQ(cert["calls"].size(), 2u);
  EXPECT_EQ(cert["calls"][0]["function"], "surface_fit_svi_batch");
  EXPECT_EQ(cert["calls"][1]["function"], "gex_exposure");
}

}  // namespace
