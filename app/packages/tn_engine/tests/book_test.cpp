// The book run on the native engine: volatilities, model prices and every named Greek per row, one signed
// certificate holding the calls, and an aborted recording on failure.
#include "tn_engine/book.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "engine_test_support.h"
#include "tn_core/closed_form.h"
#include "tn_core/format.h"

namespace tn {
namespace {

using namespace tn::testing;

// Keeps the order in which the certificate lists the calls, so a comparison also checks their
// sequence.
std::vector<std::string> functionsOf(const Json& certificate) {
  std::vector<std::string> out;
  for (const Json& c : certificate.at("calls")) out.push_back(c.at("function").get<std::string>());
  return out;
}

// Uses certEnd as a probe: with no recording open it must throw code -2. The recording belongs to
// a thread, so this has to run on the thread that ran the book.
void expectRecordingAborted(const Engine& engine) {
  try {
    engine.certEnd();
    ADD_FAILURE() << "the recording was left open";
  } catch (const EngineException& e) {
    EXPECT_EQ(e.code(), -2);
    EXPECT_EQ(e.message(), "cert_end: no recording on this thread");
  }
}

TEST(Book, EuropeanChain) {
  auto engine = signedEngine();
  KnownChain chain = europeanChain();
  // Calls priced above S·e^(−qT) have no volatility.
  std::vector<std::size_t> unsolvable;
  // Visits every seventh row but changes calls only, since the bound is one for calls. With spot
  // 100 and q 0 the price becomes 100.1, just above the bound of 100.
  for (std::size_t i = 0; i < chain.rows.size(); i += 7) {
    Quote& q = chain.rows[i];
    if (!q.call) continue;
    q.price = q.spot * std::exp(-q.q * q.T) * 1.001;
    unsolvable.push_back(i);
  }
  ASSERT_GE(unsolvable.size(), 3u);
  // The quotes and the backslash need JSON escaping; the label is compared again after parsing
  // below.
  const std::string label = "Tarnwick job 3: \"quoted\" \\ name";
  const BookResult r = computeBookNative(*engine, chain.rows, label);

  const std::size_t n = chain.rows.size();
  EXPECT_EQ(r.solved, static_cast<int64_t>(n - unsolvable.size()));
  EXPECT_GE(r.elapsedMs, 0);
  EXPECT_EQ(r.values.find("price"), nullptr);
  // Order counts in this comparison: iv, model_price, then the engine's own set without price.
  std::vector<std::string> expected = {"iv", "model_price"};
  for (const std::string& g : engine->namedSet(0)) {
    if (g != "price") expected.push_back(g);
  }
  EXPECT_EQ(r.values.names, expected);
  for (const auto& v : r.values.values) EXPECT_EQ(v.size(), n);

  const std::vector<double>& iv = *r.values.find("iv");
  const std::vector<double>& model = *r.values.find("model_price");
  for (std::size_t i = 0; i < n; ++i) {
    const Quote& q = chain.rows[i];
    SCOPED_TRACE(i);
    // An unsolved row keeps its place with NaN in every series, so index i means the same row in
    // the chain and in the results.
    if (std::find(unsolvable.begin(), unsolvable.end(), i) != unsolvable.end()) {
      for (const auto& v : r.values.values) EXPECT_TRUE(std::isnan(v[i]));
      continue;
    }
    EXPECT_NEAR(iv[i], chain.sigmas[i], 1e-10);
    // Priced from the solved iv[i] rather than chain.sigmas[i], so the solver's own error does not
    // use up the tight relative bound.
    const double want = bsmPrice(q.call, q.spot, q.strike, q.T, q.r, q.q, iv[i]);
    EXPECT_NEAR(model[i], want, 1e-12 * std::fabs(want));
    for (const auto& v : r.values.values) EXPECT_TRUE(std::isfinite(v[i]));
  }
  // Put–call parity on the model prices of each strike's pair.
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const Quote &c = chain.rows[i], &p = chain.rows[i + 1];
    // A pair is a call directly followed by the put of the same strike and T. Pairs with an
    // altered call have a NaN model price and drop out on the next line.
    if (!c.call || p.call || c.strike != p.strike || c.T != p.T) continue;
    if (std::isnan(model[i]) || std::isnan(model[i + 1])) continue;
    // With spot 100, strike 95 and both rates zero, the call must be worth 5 more than the put.
    EXPECT_NEAR(model[i] - model[i + 1], c.spot * std::exp(-c.q * c.T) - c.strike * std::exp(-c.r * c.T),
                1e-10 * c.spot);
  }

  const CertVerdict verdict = engine->verifyCertificate(r.certificate);
  EXPECT_TRUE(verdict.valid) << verdict.details.dump();
  EXPECT_EQ(verdict.details.value("signature_valid", false), true);
  EXPECT_EQ(verdict.details.value("key_endorsed_by_root", false), true);
  const Json cert = Json::parse(r.certificate);
  EXPECT_EQ(cert.at("label"), label);
  EXPECT_EQ(functionsOf(cert), (std::vector<std::string>{"iv_european_spot", "greeks_european_named"}));
  EXPECT_EQ(cert["calls"][0]["n"], n);
  // Only solved rows go on to the Greeks: 42 rows with 3 unsolvable would record 42 and then 39.
  EXPECT_EQ(cert["calls"][1]["n"], n - unsolvable.size());
  EXPECT_EQ(cert.at("signer").at("key"), signedWorld().signer.public_hex());
}

// An empty book still yields a valid certificate, one that lists no calls.
TEST(Book, NoRows) {
  auto engine = signedEngine();
  const BookResult r = computeBookNative(*engine, {}, "Tarnwick job 4: empty");
  EXPECT_EQ(r.solved, 0);
  for (const auto& v : r.values.values) EXPECT_TRUE(v.empty());
  const Json cert = Json::parse(r.certificate);
  EXPECT_TRUE(cert.at("calls").empty());
  EXPECT_TRUE(engine->verifyCertificate(r.certificate).valid);
}

TEST(Book, SampleBookWithAmericanRows) {
  auto engine = signedEngine();
  const std::vector<Quote> book = sampleBook();
  ASSERT_EQ(book.size(), 10000u);
  const auto american = std::count_if(book.begin(), book.end(), [](const Quote& q) { return q.american; });
  ASSERT_GT(american, 0);
  // Two outcomes pass: a complete result, or a refusal whose exact message depends on whether the
  // engine has the American family.
  try {
    const BookResult r = computeBookNative(*engine, book, "Tarnwick job 5: canonical_book_10k.csv");
    // The American exports work: American rows lack the names of the European set only.
    EXPECT_GT(r.solved, 0);
    // These are the names in kEuropeanGreekNames that kAmericanGreekNames lacks. The columns still
    // span the whole book, with NaN in the American rows.
    for (const char* name : {"phi2", "delta_rho", "vanna_vol"}) {
      const std::vector<double>& v = *r.values.find(name);
      for (std::size_t i = 0; i < book.size(); ++i) {
        if (book[i].american) {
          EXPECT_TRUE(std::isnan(v[i])) << name << " " << i;
        }
      }
    }
    EXPECT_TRUE(engine->verifyCertificate(r.certificate).valid);
  } catch (const EngineException& e) {
    if (!engine->has(Family::American)) {
      EXPECT_EQ(e.code(), -11);
      EXPECT_EQ(e.message(),
                "This engine build has no tn_iv_american, which pricing " +
                    fmtInt(static_cast<int64_t>(american)) +
                    " American contracts needs. Install an engine build that includes American options.");
    } else {
      EXPECT_EQ(e.message(), "greeks_american_named: the American ALO kernels are not built yet");
    }
    // Whichever refusal occurred, the failed run must not leave its recording open on this thread.
    expectRecordingAborted(*engine);
  }
}

}  // namespace
}  // namespace tn
