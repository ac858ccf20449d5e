// The six American exports and the named American Greeks: argument checks, the options record, call
// records, exhausted memory, invalid inputs, and the same bits on both rows and at every thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "am_test_util.h"
#include "frame.h"

namespace {

using namespace am_test;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct One {
  double price = 6.09, S = 100, K = 100, T = 1, r = 0.05, q = 0.0, sigma = 0.2;
  int32_t call = 0, status = 0;
  double out[17] = {}, greeks[9] = {};
};

TEST(AmExports, FailureTable) {
  One o;
  tn_american_opts bad_steps{};
  bad_steps.steps = 15;
  tn_american_opts bad_method{};
  bad_method.method = 3;
  tn_american_opts bad_accuracy{};
  bad_accuracy.accuracy = 3;
  struct Case {
    std::function<int32_t()> call;
    const char* message;
  } cases[] = {
      {[&] {
         return tn_iv_american_status(1, &o.price, &o.S, &o.K, &o.T, &o.r, &o.q, &o.call, o.out, nullptr,
                                      nullptr, &bad_steps);
       },
       "iv_american_status: NULL argument"},
      {[&] {
         return tn_iv_american(-1, &o.price, &o.S, &o.K, &o.T, &o.r, &o.q, &o.call, o.out, nullptr, nullptr);
       },
       "iv_american: NULL argument"},
      {[&] {
         return tn_iv_american(1, &o.price, &o.S, &o.K, &o.T, &o.r, &o.q, &o.call, nullptr, nullptr, nullptr);
       },
       "iv_american: NULL argument"},
      {[&] {
         return tn_iv_american(1, &o.price, &o.S, &o.K, &o.T, &o.r, &o.q, &o.call, o.out, nullptr,
                               &bad_steps);
       },
       "iv_american: steps must be 16..100000"},
      {[&] {
         return tn_iv_american(1, &o.price, &o.S, &o.K, &o.T, &o.r, &o.q, &o.call, o.out, nullptr,
                               &bad_method);
       },
       "iv_american: method 0..2, accuracy 0..2"},
      {[&] {
         return tn_iv_american_status(1, &o.price, &o.S, &o.K, &o.T, &o.r, &o.q, &o.call, o.out, nullptr,
                                      &o.status, &bad_accuracy);
       },
       "iv_american: method 0..2, accuracy 0..2"},
      {[&] {
         return tn_iv_greeks_american_alo_status(1, &o.price, &o.S, &o.K, &o.T, &o.r, &o.q, &o.call, o.out,
                                                 o.greeks, nullptr, nullptr);
       },
       "iv_greeks_american_alo_status: NULL argument"},
      {[&] {
         return tn_iv_greeks_american_alo(1, &o.price, &o.S, &o.K, &o.T, &o.r, &o.q, &o.call, o.out, nullptr,
                                          nullptr);
       },
       "iv_greeks_american_alo: NULL argument"},
      {[&] {
         return tn_iv_greeks_american_alo(1, &o.price, &o.S, &o.K, &o.T, &o.r, &o.q, &o.call, o.out, o.greeks,
                                          &bad_steps);
       },
       "iv_greeks_american_alo: steps must be 16..100000"},
      {[&] {
         return tn_iv_greeks_american_alo_status(1, &o.price, &o.S, &o.K, &o.T, &o.r, &o.q, &o.call, o.out,
                                                 o.greeks, &o.status, &bad_method);
       },
       "iv_greeks_american_alo: method 0..2, accuracy 0..2"},
      {[&] {
         return tn_price_american(1, &o.S, &o.K, &o.T, &o.r, &o.q, nullptr, &o.call, o.out, nullptr, nullptr);
       },
       "price_american: NULL argument"},
      {[&] {
         return tn_price_american(-2, &o.S, &o.K, &o.T, &o.r, &o.q, &o.sigma, &o.call, o.out, nullptr,
                                  nullptr);
       },
       "price_american: NULL argument"},
      {[&] {
         return tn_price_american(1, &o.S, &o.K, &o.T, &o.r, &o.q, &o.sigma, &o.call, o.out, nullptr,
                                  &bad_steps);
       },
       "price_american: steps must be 16..100000"},
      {[&] {
         return tn_price_american(1, &o.S, &o.K, &o.T, &o.r, &o.q, &o.sigma, &o.call, o.out, nullptr,
                                  &bad_accuracy);
       },
       "price_american: method 0..2, accuracy 0..2"},
      {[&] {
         return tn_greeks_american_alo(1, &o.S, &o.K, &o.T, &o.r, &o.q, &o.sigma, nullptr, 0, o.greeks);
       },
       "greeks_american_alo: NULL argument"},
      {[&] {
         return tn_greeks_american_alo(1, &o.S, &o.K, &o.T, &o.r, &o.q, &o.sigma, &o.call, 3, o.greeks);
       },
       "greeks_american_alo: accuracy 0..2"},
      {[&] {
         return tn_greeks_american_alo(1, &o.S, &o.K, &o.T, &o.r, &o.q, &o.sigma, &o.call, -1, o.greeks);
       },
       "greeks_american_alo: accuracy 0..2"},
  };
  tn::recording_start();
  for (const Case& c : cases) {
    for (double& v : o.out) v = -7.0;
    EXPECT_EQ(c.call(), -2) << c.message;
    EXPECT_STREQ(tn_last_error(), c.message);
    EXPECT_EQ(o.out[0], -7.0);  // nothing written
  }
  EXPECT_TRUE(take_records().empty());  // nothing recorded
}

TEST(AmExports, StepsMethodAndOrderValues) {
  One o;
  auto price_with = [&](tn_american_opts opts) {
    return tn_price_american(1, &o.S, &o.K, &o.T, &o.r, &o.q, &o.sigma, &o.call, o.out, nullptr, &opts);
  };
  for (int32_t steps : {15, 100001}) {
    tn_american_opts opts{};
    opts.steps = steps;
    EXPECT_EQ(price_with(opts), -2) << steps;
  }
  for (int32_t steps : {16, 100000, 0, -5}) {
    tn_american_opts opts{};
    opts.steps = steps;
    EXPECT_EQ(price_with(opts), 0) << steps;
  }
  for (int32_t method : {3, -1}) {
    tn_american_opts opts{};
    opts.method = method;
    EXPECT_EQ(price_with(opts), -2);
    EXPECT_STREQ(tn_last_error(), "price_american: method 0..2, accuracy 0..2");
  }
  // Records: 0 and −5 steps mean 500; order 5 and 1 are 2; alo_start 2 is off; a NULL record and nine
  // zeros differ only in smoothing and both record max_evals 0.
  tn::recording_start();
  tn_american_opts zeros{}, odd{};
  odd.steps = -5;
  odd.order = 5;
  odd.alo_start = 2;
  odd.max_evals = -3;
  tn_iv_american(1, &o.price, &o.S, &o.K, &o.T, &o.r, &o.q, &o.call, o.out, nullptr, nullptr);
  tn_iv_american(1, &o.price, &o.S, &o.K, &o.T, &o.r, &o.q, &o.call, o.out, nullptr, &zeros);
  tn_iv_american(1, &o.price, &o.S, &o.K, &o.T, &o.r, &o.q, &o.call, o.out, nullptr, &odd);
  odd.order = 1;
  odd.alo_start = 1;
  tn_iv_american(1, &o.price, &o.S, &o.K, &o.T, &o.r, &o.q, &o.call, o.out, nullptr, &odd);
  const nlohmann::ordered_json rec = take_records();
  ASSERT_EQ(rec.size(), 4u);
  EXPECT_EQ(
      rec[0]["params"].dump(),
      R"({"method":0,"accuracy":0,"steps":500,"richardson":0,"smoothing":1,"order":2,"max_evals":0,"greeks":0,"alo_start":0})");
  EXPECT_EQ(
      rec[1]["params"].dump(),
      R"({"method":0,"accuracy":0,"steps":500,"richardson":0,"smoothing":0,"order":2,"max_evals":0,"greeks":0,"alo_start":0})");
  EXPECT_EQ(
      rec[2]["params"].dump(),
      R"({"method":0,"accuracy":0,"steps":500,"richardson":0,"smoothing":0,"order":2,"max_evals":0,"greeks":0,"alo_start":0})");
  EXPECT_EQ(rec[3]["params"]["order"], 2);
  EXPECT_EQ(rec[3]["params"]["alo_start"], 1);
  EXPECT_EQ(rec[0]["outputs"].size(), 1u);  // no "greeks" output without Greeks
}

// Exact call records: names, types, lengths and order of the arrays, the params, the path.
TEST(AmExports, CallRecords) {
  Book b = grid900().every(150);
  const int64_t n = b.n();
  std::vector<double> price(n), sigma(n), g3(3 * n), g2(2 * n), g9(9 * n), named(17 * n);
  std::vector<int32_t> status(n);
  tn_price_american(n, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(), b.sigma.data(),
                    b.call.data(), price.data(), nullptr, nullptr);
  const std::string row = tn_cpu_path();
  for (const char* path : {"neon2x2", "scalar"}) {
    ASSERT_EQ(tn_set_cpu_path(path), 0);
    tn::recording_start();
    tn_iv_american(n, price.data(), b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(), b.call.data(),
                   sigma.data(), g3.data(), nullptr);
    tn_iv_american_status(0, price.data(), b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(),
                          b.call.data(), sigma.data(), nullptr, status.data(), nullptr);
    tn_iv_greeks_american_alo(n, price.data(), b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(),
                              b.call.data(), sigma.data(), g9.data(), nullptr);
    tn_price_american(n, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(), b.sigma.data(),
                      b.call.data(), price.data(), g2.data(), nullptr);
    tn_greeks_american_alo(n, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(), b.sigma.data(),
                           b.call.data(), 2, g9.data());
    const int32_t opts[2] = {10, 0};
    tn_greeks_american_named(n, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(), b.sigma.data(),
                             b.call.data(), named.data(), opts);
    const nlohmann::ordered_json rec = take_records();
    ASSERT_EQ(rec.size(), 6u);
    auto arrays = [](const nlohmann::ordered_json& list) {
      std::string s;
      for (const auto& a : list)
        s += a["name"].get<std::string>() + ":" + a["type"].get<std::string>() + ":" +
             std::to_string(a["len"].get<int64_t>()) + " ";
      return s;
    };
    const std::string N = std::to_string(n), p = std::string("alo+tree/") + path;
    EXPECT_EQ(rec[0]["function"], "iv_american");
    EXPECT_EQ(rec[0]["path"], p);
    EXPECT_EQ(arrays(rec[0]["inputs"]), "price:f64:" + N + " S:f64:" + N + " K:f64:" + N + " T:f64:" + N +
                                            " r:f64:" + N + " q:f64:" + N + " is_call:i32:" + N + " ");
    EXPECT_EQ(arrays(rec[0]["outputs"]), "sigma:f64:" + N + " greeks:f64:" + std::to_string(3 * n) + " ");
    EXPECT_EQ(rec[0]["params"]["greeks"], 1);
    EXPECT_EQ(rec[1]["function"], "iv_american");
    EXPECT_EQ(rec[1]["n"], 0);
    EXPECT_EQ(rec[2]["function"], "iv_greeks_american_alo");
    EXPECT_EQ(
        rec[2]["params"].dump(),
        R"({"method":0,"accuracy":0,"steps":500,"richardson":0,"smoothing":1,"order":2,"max_evals":0,"alo_start":0})");
    EXPECT_EQ(arrays(rec[2]["outputs"]), "sigma:f64:" + N + " greeks:f64:" + std::to_string(9 * n) + " ");
    EXPECT_EQ(rec[3]["function"], "price_american");
    EXPECT_EQ(rec[3]["params"].dump(),
              R"({"method":0,"accuracy":0,"steps":500,"richardson":0,"smoothing":1,"greeks":1})");
    EXPECT_EQ(arrays(rec[3]["inputs"]), "S:f64:" + N + " K:f64:" + N + " T:f64:" + N + " r:f64:" + N +
                                            " q:f64:" + N + " sigma:f64:" + N + " is_call:i32:" + N + " ");
    EXPECT_EQ(arrays(rec[3]["outputs"]), "price:f64:" + N + " greeks:f64:" + std::to_string(2 * n) + " ");
    EXPECT_EQ(rec[3]["path"], p);
    EXPECT_EQ(rec[4]["function"], "greeks_american_alo");
    EXPECT_EQ(rec[4]["params"].dump(), R"({"accuracy":2})");
    EXPECT_EQ(rec[4]["path"], "cpu");
    EXPECT_EQ(rec[5]["function"], "greeks_american_named");
    EXPECT_EQ(rec[5]["params"].dump(), R"({"count":10})");
    EXPECT_EQ(rec[5]["path"], path);
    EXPECT_EQ(arrays(rec[5]["outputs"]), "greeks:f64:" + std::to_string(10 * n) + " ");
  }
  tn_set_cpu_path(row.c_str());
}

// Exhausted memory, in the drivers or in a lattice workspace: −4, NaN outputs, status 4, no record.
TEST(AmExports, OutOfMemory) {
  Book b = grid900().every(60);
  b.add(false, 100, 100, 1, -0.01, -0.03, 0.3);  // two-boundary: the lattice route
  const int64_t n = b.n();
  std::vector<double> price(n);
  tn_price_american(n, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(), b.sigma.data(),
                    b.call.data(), price.data(), nullptr, nullptr);
  int32_t steps = 317;  // fresh lattice sizes, so that the workspaces allocate again
  struct Export {
    const char* op;
    std::function<int32_t(const tn_american_opts*, std::vector<double>&, std::vector<int32_t>&)> run;
    int64_t width;
  };
  const Export exports[] = {
      {"iv_american",
       [&](const tn_american_opts* o, std::vector<double>& out, std::vector<int32_t>& st) {
         return tn_iv_american_status(n, price.data(), b.S.data(), b.K.data(), b.T.data(), b.r.data(),
                                      b.q.data(), b.call.data(), out.data(), out.data() + n, st.data(), o);
       },
       4},
      {"iv_greeks_american_alo",
       [&](const tn_american_opts* o, std::vector<double>& out, std::vector<int32_t>& st) {
         return tn_iv_greeks_american_alo_status(n, price.data(), b.S.data(), b.K.data(), b.T.data(),
                                                 b.r.data(), b.q.data(), b.call.data(), out.data(),
                                                 out.data() + n, st.data(), o);
       },
       10},
      {"price_american",
       [&](const tn_american_opts* o, std::vector<double>& out, std::vector<int32_t>&) {
         return tn_price_american(n, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(),
                                  b.sigma.data(), b.call.data(), out.data(), out.data() + n, o);
       },
       3},
      {"greeks_american_alo",
       [&](const tn_american_opts*, std::vector<double>& out, std::vector<int32_t>&) {
         return tn_greeks_american_alo(n, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(),
                                       b.sigma.data(), b.call.data(), 0, out.data());
       },
       9},
      {"greeks_american_named",
       [&](const tn_american_opts*, std::vector<double>& out, std::vector<int32_t>&) {
         const int32_t opts[2] = {17, 1};
         return tn_greeks_american_named(n, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(),
                                         b.sigma.data(), b.call.data(), out.data(), opts);
       },
       17},
  };
  for (const Export& e : exports) {
    int failures = 0;
    for (int64_t k = 0; k < 40; ++k) {
      tn_american_opts opts{};
      opts.smoothing = 1;
      opts.threads = 1;  // every allocation on this thread
      opts.steps = steps++;
      std::vector<double> out(e.width * n, 1.5);
      std::vector<int32_t> st(n, -1);
      tn::recording_start();
      tn::testing::fail_allocations_after(k);
      const int32_t rc = e.run(&opts, out, st);
      tn::testing::fail_allocations_after(-1);
      const nlohmann::ordered_json rec = take_records();
      if (rc == 0) continue;  // the failure fell elsewhere (possibly in the recording, which then drops it)
      ++failures;
      EXPECT_EQ(rc, -4) << e.op << " " << k;
      EXPECT_EQ(std::string(tn_last_error()), std::string(e.op) + ": out of memory");
      EXPECT_TRUE(all_nan(out.data(), e.width * n)) << e.op << " " << k;
      if (std::string(e.op).rfind("iv_", 0) == 0) {
        for (int32_t s : st) EXPECT_EQ(s, 4);
      }
      EXPECT_TRUE(rec.empty());
    }
    if (std::string(e.op) != "greeks_american_named") {
      EXPECT_GT(failures, 0) << e.op;
    }
  }
  // A lattice workspace that cannot be allocated: method 1 prices on the lattice only.
  tn_american_opts opts{};
  opts.method = 1;
  opts.threads = 1;
  opts.smoothing = 1;
  opts.steps = 777;
  std::vector<double> out(n, 1.5);
  tn::testing::fail_allocations_after(0);
  const int32_t rc = tn_price_american(n, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(),
                                       b.sigma.data(), b.call.data(), out.data(), nullptr, &opts);
  tn::testing::fail_allocations_after(-1);
  EXPECT_EQ(rc, -4);
  EXPECT_STREQ(tn_last_error(), "price_american: out of memory");
  EXPECT_TRUE(all_nan(out.data(), n));
}

// NaN in any input, σ ≤ 0, S = 0, T < 0: NaN everywhere (never K − S or ±1), status 5 in the IV forms;
// T = 0: the exercise value from the ALO route.
TEST(AmExports, InvalidInputs) {
  Book b;
  const double base[6] = {80, 100, 1, 0.05, 0.0, 0.2};
  for (int f = 0; f < 6; ++f) {
    double v[6];
    std::copy(base, base + 6, v);
    v[f] = kNaN;
    b.add(false, v[0], v[1], v[2], v[3], v[4], v[5]);
  }
  b.add(false, 80, 100, 1, 0.05, 0, 0.0);
  b.add(false, 80, 100, 1, 0.05, 0, -0.2);
  b.add(false, 0.0, 100, 1, 0.05, 0, 0.2);
  b.add(true, 120, 100, -1, 0.05, 0, 0.2);
  const int64_t n = b.n();
  std::vector<double> price(n), g2(2 * n), g9(9 * n), named(17 * n), sigma(n), g3(3 * n);
  std::vector<int32_t> st(n);
  std::vector<double> target(n, 21.0);
  for (int32_t method : {0, 1}) {
    tn_american_opts opts{};
    opts.method = method;
    opts.smoothing = 1;
    ASSERT_EQ(tn_price_american(n, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(), b.sigma.data(),
                                b.call.data(), price.data(), g2.data(), &opts),
              0);
    EXPECT_TRUE(all_nan(price.data(), n)) << method;
    EXPECT_TRUE(all_nan(g2.data(), 2 * n));
    ASSERT_EQ(tn_iv_american_status(n, target.data(), b.S.data(), b.K.data(), b.T.data(), b.r.data(),
                                    b.q.data(), b.call.data(), sigma.data(), g3.data(), st.data(), &opts),
              0);
    for (int64_t i = 0; i < n; ++i) {
      if (i == 5 || i == 6 || i == 7) continue;  // σ does not enter the IV forms
      EXPECT_EQ(st[i], 5) << i;
      EXPECT_EQ(bits(sigma[i]), kNaNBits) << i;
      for (int k = 0; k < 3; ++k) EXPECT_EQ(bits(g3[k * n + i]), kNaNBits) << i;
    }
    ASSERT_EQ(tn_iv_greeks_american_alo_status(n, target.data(), b.S.data(), b.K.data(), b.T.data(),
                                               b.r.data(), b.q.data(), b.call.data(), sigma.data(), g9.data(),
                                               st.data(), &opts),
              0);
    for (int64_t i = 0; i < n; ++i) {
      if (i == 5 || i == 6 || i == 7) continue;
      EXPECT_EQ(st[i], 5) << i;
      EXPECT_TRUE(all_nan(&g9[9 * i], 9)) << i;
    }
  }
  ASSERT_EQ(tn_greeks_american_alo(n, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(),
                                   b.sigma.data(), b.call.data(), 0, g9.data()),
            0);
  EXPECT_TRUE(all_nan(g9.data(), 9 * n));
  ASSERT_EQ(tn_greeks_american_named(n, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(),
                                     b.sigma.data(), b.call.data(), named.data(), nullptr),
            0);
  EXPECT_TRUE(all_nan(named.data(), 17 * n));
  // T = 0 through the ALO route: the exercise value.
  Book e;
  e.add(false, 90, 100, 0.0, 0.05, 0, 0.2);
  e.add(true, 90, 100, 0.0, 0.05, 0, 0.2);
  std::vector<double> p(2);
  ASSERT_EQ(tn_price_american(2, e.S.data(), e.K.data(), e.T.data(), e.r.data(), e.q.data(), e.sigma.data(),
                              e.call.data(), p.data(), nullptr, nullptr),
            0);
  EXPECT_EQ(p[0], 10.0);
  EXPECT_EQ(p[1], 0.0);
}

TEST(AmNamed, NamesAndAgreementWithTheNineValues) {
  ASSERT_EQ(tn_greeks_named_count(1), 17);
  const char* names[17] = {"price", "delta", "gamma", "theta", "vega",  "volga", "ultima", "rho", "phi",
                           "vanna", "zomma", "charm", "veta",  "speed", "color", "vera",   "rho2"};
  for (int k = 0; k < 17; ++k) EXPECT_STREQ(tn_greeks_named_name(1, k), names[k]);
  Book b = grid900().every(45);
  b.add(false, 100, 100, 1, -0.01, -0.03, 0.3);
  b.add(true, 250, 100, 1, 0.0, 0.1, 0.2);  // floored
  const int64_t n = b.n();
  std::vector<double> nine(9 * n), full(17 * n);
  ASSERT_EQ(tn_greeks_american_alo(n, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(),
                                   b.sigma.data(), b.call.data(), 0, nine.data()),
            0);
  ASSERT_EQ(tn_greeks_american_named(n, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(),
                                     b.sigma.data(), b.call.data(), full.data(), nullptr),
            0);
  EXPECT_EQ(std::string(tn_last_error()).find("not built"), std::string::npos);
  const int order[9] = {0, 1, 2, 6, 3, 4, 5, 7, 8};
  for (int64_t i = 0; i < n; ++i) {
    for (int k = 0; k < 9; ++k) {
      const double want = k == 3 ? -nine[9 * i + 6] : nine[9 * i + order[k]];
      EXPECT_EQ(bits(full[k * n + i]), bits(want)) << i << " " << k;
    }
  }
  // A floored option: (w, +1, 0, …).
  EXPECT_EQ(full[n - 1], 150.0);
  EXPECT_EQ(full[n + n - 1], 1.0);
  for (int k = 2; k < 17; ++k) EXPECT_EQ(full[k * n + n - 1], 0.0);
  // Counts 1, 9 and 10 are prefixes of 17.
  for (int32_t count : {1, 9, 10}) {
    std::vector<double> part(count * n);
    const int32_t opts[2] = {count, 3};
    ASSERT_EQ(tn_greeks_american_named(n, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(),
                                       b.sigma.data(), b.call.data(), part.data(), opts),
              0);
    for (int64_t j = 0; j < count * n; ++j) EXPECT_EQ(bits(part[j]), bits(full[j]));
  }
}

// In the European limit all 17 agree with the European named Greeks of the same names.
TEST(AmNamed, EuropeanLimit) {
  Book b;
  for (double S : {85.0, 100.0, 115.0})
    for (double T : {0.25, 1.0}) {
      b.add(true, S, 100, T, 0.04, 0.0, 0.25);    // a call with q = 0 < r
      b.add(false, S, 100, T, -0.01, 0.01, 0.3);  // a put with r < 0 and q ≥ r
    }
  const int64_t n = b.n();
  std::vector<double> am(17 * n), eu(20 * n);
  std::vector<int32_t> kind(n);
  for (int64_t i = 0; i < n; ++i) kind[i] = b.call[i] != 0 ? 0 : 1;
  ASSERT_EQ(tn_greeks_american_named(n, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(),
                                     b.sigma.data(), b.call.data(), am.data(), nullptr),
            0);
  ASSERT_EQ(tn_greeks_european_named(n, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(),
                                     b.sigma.data(), kind.data(), eu.data(), nullptr),
            0);
  std::vector<std::string> eu_names;
  for (int k = 0; k < 20; ++k) eu_names.push_back(tn_greeks_named_name(0, k));
  for (int k = 0; k < 17; ++k) {
    const std::string name = tn_greeks_named_name(1, k);
    const int e = static_cast<int>(std::find(eu_names.begin(), eu_names.end(), name) - eu_names.begin());
    ASSERT_LT(e, 20) << name;
    // Names 10 to 17 are central differences with steps of 1e-3 in σ, T and S and 1e-4 in r: their
    // truncation error is of order (1e-3)², a few 1e-6 up to about 2e-5 of the Greek's scale over the set.
    double scale = 0.0, worst = 0.0;
    for (int64_t i = 0; i < n; ++i) scale = std::max(scale, std::fabs(eu[e * n + i]));
    for (int64_t i = 0; i < n; ++i) {
      const double want = eu[e * n + i], got = am[k * n + i];
      const double tol = k < 9 ? 1e-10 * std::fabs(want) + 1e-12 : 5e-5 * std::max(std::fabs(want), scale);
      EXPECT_NEAR(got, want, tol) << name << " option " << i;
      worst = std::max(worst, std::fabs(got - want) / std::max(std::fabs(want), k < 9 ? 1e-300 : scale));
    }
    std::printf("named %-7s worst relative difference %.2g\n", name.c_str(), worst);
  }
}

// Names 10 to 17 against a reference independent of the named route's steps and accuracy class: central
// differences of the accurate (class 2) nine values, extrapolated from steps h and 2h (Richardson), so the
// reference's own truncation error is of order h⁴. The named values may differ by their own (1e-3)²
// truncation and the one Newton step of their time and rate points: within 5e-5 of each name's scale over
// the table (starting those points from the unshifted base boundary misses it 20 to 540 times in veta,
// vera and rho2).
TEST(AmNamed, BumpedNamesAgreeWithAccurateReferenceDifferences) {
  Book b;
  b.add(false, 100, 100, 1.0, 0.05, 0.0, 0.25);  // put at the money
  b.add(false, 90, 100, 0.5, 0.04, 0.01, 0.3);   // put in the money
  b.add(false, 115, 100, 2.0, 0.06, 0.0, 0.35);  // put out of the money, long
  b.add(false, 100, 100, 0.05, 0.05, 0.0, 0.4);  // put, short
  b.add(false, 100, 105, 2.0, 0.05, 0.0, 0.15);  // put, low volatility and long (the hard groups)
  b.add(true, 100, 100, 1.0, 0.02, 0.06, 0.3);   // call with q > r at the money
  b.add(true, 120, 100, 0.5, 0.01, 0.05, 0.25);  // call with q > r in the money
  b.add(true, 90, 100, 1.5, 0.03, 0.07, 0.35);   // call with q > r out of the money
  b.add(true, 100, 95, 0.1, 0.04, 0.08, 0.45);   // call with q > r, short
  b.add(true, 100, 100, 1.0, 0.05, 0.02, 0.3);   // call with q < r
  const int64_t n = b.n();
  std::vector<double> named(17 * n);
  ASSERT_EQ(tn_greeks_american_named(n, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(),
                                     b.sigma.data(), b.call.data(), named.data(), nullptr),
            0);
  // Reference rows: for each option and each of σ, T, S, r the points x ± h and x ± 2h.
  enum Var { kSig, kT, kS, kR };
  const double offsets[4] = {1, -1, 2, -2};
  auto step = [&](int64_t i, int v) {
    return v == kSig ? 2e-3 * b.sigma[i] : v == kT ? 2e-3 * b.T[i] : v == kS ? 2e-3 * b.S[i] : 2e-4;
  };
  Book ref;
  for (int64_t i = 0; i < n; ++i)
    for (int v = 0; v < 4; ++v)
      for (double o : offsets) {
        const double d = o * step(i, v);
        ref.add(b.call[i] != 0, b.S[i] + (v == kS ? d : 0), b.K[i], b.T[i] + (v == kT ? d : 0),
                b.r[i] + (v == kR ? d : 0), b.q[i], b.sigma[i] + (v == kSig ? d : 0));
      }
  std::vector<double> nine(9 * ref.n());
  ASSERT_EQ(tn_greeks_american_alo(ref.n(), ref.S.data(), ref.K.data(), ref.T.data(), ref.r.data(),
                                   ref.q.data(), ref.sigma.data(), ref.call.data(), 2, nine.data()),
            0);
  // d/dx of nine-value component c of option i along v, extrapolated.
  auto derivative = [&](int64_t i, int v, int c) {
    const double* f = &nine[9 * 16 * i + 9 * 4 * v];
    const double h = step(i, v);
    const double d1 = (f[c] - f[9 + c]) / (2 * h), d2 = (f[18 + c] - f[27 + c]) / (4 * h);
    return (4 * d1 - d2) / 3;
  };
  // Name (index in the set): the variable, the nine-value component and the sign (theta-like decays).
  struct Name {
    int index, var, component;
    double sign;
  };
  const Name names[8] = {{9, kSig, 1, 1}, {10, kSig, 2, 1}, {11, kT, 1, -1}, {12, kT, 3, -1},
                         {13, kS, 2, 1},  {14, kT, 2, -1},  {15, kR, 3, 1},  {16, kR, 7, 1}};
  for (const Name& nm : names) {
    std::vector<double> want(n);
    double scale = 0.0, worst = 0.0;
    for (int64_t i = 0; i < n; ++i) {
      want[i] = nm.sign * derivative(i, nm.var, nm.component);
      scale = std::max(scale, std::fabs(want[i]));
    }
    for (int64_t i = 0; i < n; ++i) {
      const double got = named[nm.index * n + i];
      EXPECT_NEAR(got, want[i], 5e-5 * std::max(std::fabs(want[i]), scale))
          << tn_greeks_named_name(1, nm.index) << " option " << i;
      worst = std::max(worst, std::fabs(got - want[i]) / scale);
    }
    std::printf("named %-6s worst difference %.2g of its scale %.3g\n", tn_greeks_named_name(1, nm.index),
                worst, scale);
  }
}

// Every export gives the same bits on both rows and with thread limits 1, 3 and the whole pool.
TEST(AmExports, SameBitsOnBothRowsAndAllThreadCounts) {
  Book b = grid900().every(AM_SANITIZED_OR(3, 15));
  const Book edges = edge_rows();
  for (int64_t i = 0; i < edges.n(); ++i)
    b.add(edges.call[i] != 0, edges.S[i], edges.K[i], edges.T[i], edges.r[i], edges.q[i], edges.sigma[i]);
  const int64_t n = b.n();
  std::vector<double> price0(n);
  tn_price_american(n, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(), b.sigma.data(),
                    b.call.data(), price0.data(), nullptr, nullptr);
  auto run_all = [&](int32_t threads) {
    std::vector<double> all;
    tn_american_opts opts{};
    opts.smoothing = 1;
    opts.threads = threads;
    std::vector<double> p(n), g2(2 * n), s(n), g3(3 * n), g9(9 * n), nm(17 * n);
    std::vector<int32_t> st(n);
    tn_price_american(n, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(), b.sigma.data(),
                      b.call.data(), p.data(), g2.data(), &opts);
    all.insert(all.end(), p.begin(), p.end());
    all.insert(all.end(), g2.begin(), g2.end());
    tn_iv_american_status(n, price0.data(), b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(),
                          b.call.data(), s.data(), g3.data(), st.data(), &opts);
    all.insert(all.end(), s.begin(), s.end());
    all.insert(all.end(), g3.begin(), g3.end());
    for (int32_t v : st) all.push_back(v);
    tn_iv_greeks_american_alo(n, price0.data(), b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(),
                              b.call.data(), s.data(), g9.data(), &opts);
    all.insert(all.end(), g9.begin(), g9.end());
    tn_greeks_american_alo(n, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(), b.sigma.data(),
                           b.call.data(), 1, g9.data());
    all.insert(all.end(), g9.begin(), g9.end());
    const int32_t nopts[2] = {17, threads};
    tn_greeks_american_named(n, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(), b.sigma.data(),
                             b.call.data(), nm.data(), nopts);
    all.insert(all.end(), nm.begin(), nm.end());
    // The lattice route on a few options.
    opts.method = 1;
    const int64_t m = std::min<int64_t>(n, 40);
    tn_price_american(m, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(), b.sigma.data(),
                      b.call.data(), p.data(), g2.data(), &opts);
    all.insert(all.end(), p.begin(), p.begin() + m);
    return all;
  };
  const std::string row = tn_cpu_path();
  tn_set_cpu_path("neon2x2");
  const std::vector<double> ref = run_all(0);
  for (const char* path : {"neon2x2", "scalar"}) {
    tn_set_cpu_path(path);
    for (int32_t threads : {1, 3, 0}) {
      if (std::string(path) == "neon2x2" && threads == 0) continue;
      const std::vector<double> got = run_all(threads);
      ASSERT_EQ(got.size(), ref.size());
      int64_t diffs = 0;
      for (size_t j = 0; j < got.size(); ++j) diffs += bits(got[j]) != bits(ref[j]);
      EXPECT_EQ(diffs, 0) << path << " threads " << threads;
    }
  }
  tn_set_cpu_path(row.c_str());
}

// A structure's P/L rows: each contract over a grid of spots, where the puts (and the calls at one spot)
// share one exercise boundary in the batch. Every row keeps the bits it has when priced alone, a row whose
// spot is not valid (NaN, 0) beside valid rows of its key and an expiring row included.
TEST(AmExports, SharedBoundariesKeepEachRowsBits) {
  Book b;
  for (int j = 0; j <= 40; ++j) {
    const double S = 80.0 + 1.0 * j;
    b.add(false, S, 100, 0.5, 0.05, 0.01, 0.25);  // group 0
    b.add(false, S, 95, 1.5, 0.08, 0.0, 0.15);    // hard group
    b.add(true, S, 105, 0.5, 0.02, 0.06, 0.3);
    b.add(false, S, 100, 1.0, 0.03, 0.025, 0.2);  // r ≈ q
  }
  for (double k : {90.0, 100.0, 110.0}) b.add(true, 100, k, 1, 0.02, 0.05, 0.3);  // one spot, three strikes
  b.add(false, kNaN, 100, 0.5, 0.05, 0.01, 0.25);
  b.add(false, 0.0, 100, 0.5, 0.05, 0.01, 0.25);
  b.add(false, 90, 100, 0.0, 0.05, 0.01, 0.25);
  b.add(false, 95, 100, 0.0, 0.05, 0.01, 0.25);
  const int64_t n = b.n();
  std::vector<double> alone(n);
  for (int64_t i = 0; i < n; ++i)
    ASSERT_EQ(tn_price_american(1, &b.S[i], &b.K[i], &b.T[i], &b.r[i], &b.q[i], &b.sigma[i], &b.call[i],
                                &alone[i], nullptr, nullptr),
              0);
  const std::string row = tn_cpu_path();
  for (const char* path : {"neon2x2", "scalar"}) {
    tn_set_cpu_path(path);
    for (int32_t threads : {1, 3, 0}) {
      tn_american_opts opts{};
      opts.smoothing = 1;
      opts.threads = threads;
      std::vector<double> p(n);
      ASSERT_EQ(tn_price_american(n, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(),
                                  b.sigma.data(), b.call.data(), p.data(), nullptr, &opts),
                0);
      for (int64_t i = 0; i < n; ++i)
        EXPECT_EQ(bits(p[i]), bits(alone[i])) << path << " threads " << threads << " row " << i;
    }
  }
  tn_set_cpu_path(row.c_str());
  EXPECT_TRUE(std::isnan(alone[n - 4]));
  EXPECT_TRUE(std::isnan(alone[n - 3]));
  EXPECT_EQ(alone[n - 2], 10.0);
  EXPECT_EQ(alone[n - 1], 5.0);
}

}  // namespace

namespace {

// The ALO exports of a book in one call (every group in one region, the shared boundaries' readers in a
// second one, blocks sized by the thread count): prices, prices with vega and volga, and the nine values.
std::vector<double> alo_exports(const Book& b) {
  const int64_t n = b.n();
  std::vector<double> p(n), pg(n), g2(2 * n), g9(9 * n);
  tn_price_american(n, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(), b.sigma.data(),
                    b.call.data(), p.data(), nullptr, nullptr);
  tn_price_american(n, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(), b.sigma.data(),
                    b.call.data(), pg.data(), g2.data(), nullptr);
  tn_greeks_american_alo(n, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(), b.sigma.data(),
                         b.call.data(), 0, g9.data());
  std::vector<double> all = p;
  all.insert(all.end(), pg.begin(), pg.end());
  all.insert(all.end(), g2.begin(), g2.end());
  all.insert(all.end(), g9.begin(), g9.end());
  return all;
}

// The same values with each row valued alone, in the layout of alo_exports.
std::vector<double> alo_exports_alone(const Book& b) {
  const int64_t n = b.n();
  std::vector<double> all(static_cast<size_t>(13 * n));
  for (int64_t i = 0; i < n; ++i) {
    Book one;
    one.add(b.call[i] != 0, b.S[i], b.K[i], b.T[i], b.r[i], b.q[i], b.sigma[i]);
    const std::vector<double> v = alo_exports(one);
    all[i] = v[0];
    all[n + i] = v[1];
    all[2 * n + i] = v[2];
    all[3 * n + i] = v[3];
    for (int k = 0; k < 9; ++k) all[4 * n + 9 * i + k] = v[4 + k];
  }
  return all;
}

}  // namespace

// Rows valued in one call keep the bits they have alone, whatever the thread count: a put's rows over spots
// (one shared boundary), a call's (a call's put-equivalent strike is its spot, so each solves its own),
// every group together with some rows alike, and rows that need no boundary beside their contract's.
TEST(AmExports, BatchedRowsKeepTheirBitsAlone) {
  struct Case {
    const char* name;
    std::function<void(Book&)> fill;
  };
  const Case cases[] = {
      {"a put over spots",
       [](Book& b) {
         for (int j = 0; j < 10; ++j) b.add(false, 84.0 + 3.0 * j, 100, 0.5, 0.05, 0.01, 0.25);
       }},
      {"a call over spots",
       [](Book& b) {
         for (int j = 0; j < 10; ++j) b.add(true, 84.0 + 3.0 * j, 105, 0.5, 0.02, 0.06, 0.3);
       }},
      {"every group, some rows alike",
       [](Book& b) {
         for (int j = 0; j < 5; ++j) {
           const double S = 90.0 + 5.0 * j;
           b.add(false, S, 95, 1.5, 0.08, 0.0, 0.15);    // hard
           b.add(false, S, 100, 1.0, 0.03, 0.025, 0.2);  // r ≈ q
           b.add(true, S, 100, 0.5, 0.01, 0.05, 0.2);
           b.add(true, 100, 100, 0.5, 0.01, 0.05, 0.2);  // one row five times
         }
       }},
      {"rows that need no boundary",
       [](Book& b) {
         for (double S : {90.0, 100.0, 110.0}) b.add(false, S, 100, 0.5, 0.05, 0.01, 0.25);
         b.add(false, 90, 100, 0.0, 0.05, 0.01, 0.25);    // expiring
         b.add(true, 110, 100, 0.0, 0.05, 0.01, 0.25);    // expiring
         b.add(false, kNaN, 100, 0.5, 0.05, 0.01, 0.25);  // invalid spot
         b.add(false, 0.0, 100, 0.5, 0.05, 0.01, 0.25);
         b.add(false, 95, 100, 0.5, -0.01, -0.02, 0.25);  // two boundaries: the lattice
       }},
  };
  for (const Case& c : cases) {
    Book b;
    c.fill(b);
    const std::vector<double> alone = alo_exports_alone(b);
    for (int32_t threads : {1, 2, 0}) {
      ASSERT_EQ(tn_set_threads(threads), 0);
      const std::vector<double> got = alo_exports(b);
      ASSERT_EQ(got.size(), alone.size());
      for (size_t j = 0; j < got.size(); ++j)
        EXPECT_EQ(bits(got[j]), bits(alone[j])) << c.name << ", threads " << threads << ", value " << j;
    }
  }
  ASSERT_EQ(tn_set_threads(0), 0);
}

// Named Greeks of options that pose the same boundary problem (calls at one spot over strikes, whose put
// equivalents differ only in the spot; puts over spots; a row repeated) keep the bits each has alone, on
// both rows and at every thread count, beside rows of other problems and an invalid one.
TEST(AmNamed, RowsSharingABoundaryKeepTheirBitsAlone) {
  Book b;
  for (double k : {90.0, 100.0, 110.0}) b.add(true, 100, k, 1.0, 0.02, 0.05, 0.3);
  for (double s : {92.0, 100.0, 108.0}) b.add(false, s, 100, 0.75, 0.06, 0.01, 0.2);
  b.add(false, 95, 95, 1.5, 0.08, 0.0, 0.15);  // hard group, twice
  b.add(false, 95, 95, 1.5, 0.08, 0.0, 0.15);
  b.add(true, 100, 100, 1.0, 0.05, 0.02, 0.3);  // the calls' rates exchanged: another problem
  b.add(false, kNaN, 100, 0.5, 0.05, 0.01, 0.25);
  const int64_t n = b.n();
  const std::string row = tn_cpu_path();
  for (const char* path : {"neon2x2", "scalar"}) {
    tn_set_cpu_path(path);
    std::vector<double> alone(17 * n);
    for (int64_t i = 0; i < n; ++i) {
      double one[17];
      const int32_t o[2] = {17, 1};
      ASSERT_EQ(tn_greeks_american_named(1, &b.S[i], &b.K[i], &b.T[i], &b.r[i], &b.q[i], &b.sigma[i],
                                         &b.call[i], one, o),
                0);
      for (int g = 0; g < 17; ++g) alone[g * n + i] = one[g];
    }
    for (int32_t threads : {1, 0}) {
      std::vector<double> got(17 * n);
      const int32_t o[2] = {17, threads};
      ASSERT_EQ(tn_greeks_american_named(n, b.S.data(), b.K.data(), b.T.data(), b.r.data(), b.q.data(),
                                         b.sigma.data(), b.call.data(), got.data(), o),
                0);
      for (int64_t j = 0; j < 17 * n; ++j)
        EXPECT_EQ(bits(got[j]), bits(alone[j])) << path << ", threads " << threads << ", name " << j / n
                                                << ", row " << j % n;
    }
  }
  tn_set_cpu_path(row.c_str());
}
