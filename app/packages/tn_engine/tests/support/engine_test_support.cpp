/*
 * Opens the engine builds under test and prepares the input the tests share. signedWorld makes a
 * root and a signer on first use and installs both in the test library, and signedEngine calls it
 * before opening that library. realEngine opens the ordinary build without this step. Generated
 * chains are repriced from known volatilities, and columnsOf turns their rows into the column
 * lists the engine takes.
 */
#include "engine_test_support.h"

#include <dlfcn.h>
#include <unistd.h>

#include "tn_core/closed_form.h"
#include "tn_core/time.h"
#include "tn_data/assets.h"
#include "tn_data/csv.h"
#include "tn_data/quotes_from_table.h"
#include "tn_data/synthetic_chain.h"

namespace tn::testing {

const SignedWorld& signedWorld() {
  // The static is initialised once even with several threads calling, and an exception leaves it
  // unset so the next call tries again. The handle is not closed, which keeps the library loaded
  // and the pinned root in place.
  static const SignedWorld world = [] {
    SignedWorld w;
    w.root = make_root();
    w.signer = make_signer(w.root);
    // The same handle every Engine::open of this path gets, so the pinned root holds for all of them.
    void* handle = dlopen(kRootLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw std::runtime_error(dlerror());
    auto pin = reinterpret_cast<void (*)(const uint8_t*)>(dlsym(handle, "tn_test_pin_cert_root"));
    if (pin == nullptr) throw std::runtime_error("the test engine has no tn_test_pin_cert_root");
    pin(w.root.public_key.data());
    auto load = reinterpret_cast<decltype(&tn_cert_load_key_from_memory)>(
        dlsym(handle, "tn_cert_load_key_from_memory"));
    const std::string text = w.signer.certkey_text();
    if (load(text.data(), static_cast<int64_t>(text.size())) != 0)
      throw std::runtime_error("signer not loaded");
    return w;
  }();
  return world;
}

std::unique_ptr<Engine> signedEngine() {
  signedWorld();
  return Engine::open(kRootLibrary);
}

std::unique_ptr<Engine> realEngine() {
  return Engine::open(kRealLibrary);
}

KnownChain europeanChain(int strikes, std::vector<int> days) {
  ChainSpec spec;
  // A fixed instant makes the chain independent of the day the tests run.
  spec.valuation = *parseIso("2026-03-02T15:00:00Z");
  spec.underlyings = {UnderlyingSpec{"TST", 100.0, 0.01, false, 1.0}};
  spec.expiryDays = std::move(days);
  spec.strikes = strikes;
  spec.moneynessLo = 0.85;
  spec.moneynessHi = 1.15;
  KnownChain out;
  out.rows = syntheticChain(spec);
  for (Quote& q : out.rows) {
    const double sigma = syntheticVol(q.strike, q.spot, q.T, q.r, q.q);
    // Replaces the generated price, so the recorded σ is exactly the one behind it.
    q.price = bsmPrice(q.call, q.spot, q.strike, q.T, q.r, q.q, sigma);
    out.sigmas.push_back(sigma);
  }
  return out;
}

std::vector<Quote> sampleBook() {
  LoadOptions options;
  options.rate = 0.04;
  return quotesFromTable(parseCsv(readAsset("assets/samples/canonical_book_10k.csv")), options);
}

std::filesystem::path tempPath(const std::string& name) {
  return std::filesystem::path(::testing::TempDir()) /
         ("tn_engine_" + std::to_string(::getpid()) + "_" + name);
}

// sigma is read by row index, so it needs at least as many entries as rows.
OptionColumns columnsOf(const std::vector<Quote>& rows, const std::vector<double>& sigma) {
  OptionColumns c;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    c.S.push_back(rows[i].spot);
    c.K.push_back(rows[i].strike);
    c.T.push_back(rows[i].T);
    c.r.push_back(rows[i].r);
    c.q.push_back(rows[i].q);
    c.sigma.push_back(sigma[i]);
    c.call.push_back(rows[i].call ? 1 : 0);
  }
  return c;
}

}  // namespace tn::testing
