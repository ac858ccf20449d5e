// The certificate tests' own root (made fresh per process and pinned in place of the built-in one) and a
// signing key it endorses.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "cert_key.h"
#include "keys.h"
#include "tarnwick.h"

namespace tn::testing {

struct CertWorld {
  RootKey root;
  SignerKey signer;
};

inline const CertWorld& cert_world() {
  static const CertWorld world = [] {
    CertWorld w;
    w.root = make_root();
    w.signer = make_signer(w.root);
    set_cert_root(w.root.public_key.data());
    return w;
  }();
  return world;
}

// Makes the world's signer the process's signing key.
inline void load_world_signer() {
  std::string text = cert_world().signer.certkey_text();
  ASSERT_EQ(tn_cert_load_key_from_memory(text.data(), static_cast<int64_t>(text.size())), 0)
      << tn_last_error();
}

// A file name of this process in the test's temporary folder.
inline std::string temp_file(const std::string& name) {
  return ::testing::TempDir() + "tn_cert_" + std::to_string(::getpid()) + "_" + name;
}

// Every 8-character piece of a secret's hex digits, for checking that no text carries any part of it.
inline bool contains_secret_piece(const std::string& text, const std::string& secret_hex) {
  for (std::size_t i = 0; i + 8 <= secret_hex.size(); ++i) {
    if (text.find(secret_hex.substr(i, 8)) != std::string::npos) return true;
  }
  return false;
}

}  // namespace tn::testing
