// What the engine tests share: the libraries of the build tree, a signing world whose root is pinned in
// the test copy of the engine, chains with known volatilities and the sample book.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "keys.h"
#include "tn_core/models.h"
#include "tn_engine/engine.h"

namespace tn::testing {

inline const std::string kRealLibrary = TN_TEST_LIBRARY;          // libtarnwick.so of the build tree
inline const std::string kRootLibrary = TN_TESTROOT_LIBRARY;      // the same code, root replaceable
inline const std::string kFrameOnlyLibrary = TN_FAKE_FRAME_ONLY;  // frame exports only
inline const std::string kAbi2Library = TN_FAKE_ABI2;             // tn_abi_version() == 2
inline const std::string kGexFailsLibrary = TN_FAKE_GEX_FAILS;    // complete stubs, tn_gex_exposure fails

// A fresh root pinned in the test copy of the engine and a signer it endorses, loaded as the signing key.
struct SignedWorld {
  RootKey root;
  SignerKey signer;
};
const SignedWorld& signedWorld();

// The test copy of the engine with the world's signer loaded.
std::unique_ptr<Engine> signedEngine();
std::unique_ptr<Engine> realEngine();

// European rows of one underlying at the generated smile, priced with bsmPrice at that σ; sigmas[i] is
// the generating σ.
struct KnownChain {
  std::vector<Quote> rows;
  std::vector<double> sigmas;
};
KnownChain europeanChain(int strikes = 12, std::vector<int> days = {30, 91, 182});

// The built-in 10,000-row sample, loaded with rate 0.04.
std::vector<Quote> sampleBook();

// A file of this process in the test's temporary folder.
std::filesystem::path tempPath(const std::string& name);

OptionColumns columnsOf(const std::vector<Quote>& rows, const std::vector<double>& sigma);

}  // namespace tn::testing
