// Ed25519 through the frame's wrappers: the RFC 8032 section 7.1 vectors, and a non-canonical S refused.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "ed25519.h"

namespace {

// A bad digit is reported with the offending text, but the test goes on. An empty string gives an
// empty vector, as TEST 1 needs for its message.
std::vector<uint8_t> bytes(const std::string& hex) {
  std::vector<uint8_t> out(hex.size() / 2);
  EXPECT_TRUE(tn::cert::hex_decode(hex, out.data(), out.size())) << hex;
  return out;
}

std::string hex(const uint8_t* p, std::size_t n) {
  std::string out(2 * n, '0');
  tn::cert::hex_encode(p, n, out.data());
  return out;
}

struct Vector {
  const char* name;
  const char* secret;
  const char* public_key;
  const char* message;
  const char* signature;
};

// The messages are 0, 1 and 2 bytes long, so the empty message is covered too.
const Vector kVectors[] = {
    {"TEST 1", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f"
     "0595bbe24655141438e7a100b"},
    {"TEST 2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2ea"
     "eb4302aeeb00d291612bb0c00"},
    {"TEST 3", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e"
     "9716ed28dc027beceea1ec40a"},
};

// Each vector is checked in both directions: the secret must yield the published public key and
// signature, and that signature must verify until the message or the signature is altered.
TEST(Ed25519, Rfc8032Vectors) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.name);
    std::vector<uint8_t> secret = bytes(v.secret), public_key = bytes(v.public_key), msg = bytes(v.message),
                         sig = bytes(v.signature);
    EVP_PKEY* key = tn::cert::ed25519_private_key(secret.data());
    ASSERT_NE(key, nullptr);
    uint8_t derived[32], made[64];
    ASSERT_TRUE(tn::cert::ed25519_public_of(key, derived));
    EXPECT_EQ(hex(derived, 32), v.public_key);
    ASSERT_TRUE(tn::cert::ed25519_sign(key, msg.data(), msg.size(), made));
    EVP_PKEY_free(key);
    EXPECT_EQ(hex(made, 64), v.signature);
    // This overload takes the raw secret instead of a key object. Ed25519 signing is
    // deterministic, so both must give the same 64 bytes.
    ASSERT_TRUE(tn::cert::ed25519_sign(secret.data(), msg.data(), msg.size(), made));
    EXPECT_EQ(hex(made, 64), v.signature);

    EXPECT_EQ(tn::cert::ed25519_verify(public_key.data(), msg.data(), msg.size(), sig.data()),
              tn::cert::Check::valid);
    std::vector<uint8_t> other = msg;
    other.push_back(0);
    EXPECT_EQ(tn::cert::ed25519_verify(public_key.data(), other.data(), other.size(), sig.data()),
              tn::cert::Check::invalid);
    // Byte 10 lies in R, the first 32 bytes of the signature; S stays as it was.
    sig[10] ^= 1;
    EXPECT_EQ(tn::cert::ed25519_verify(public_key.data(), msg.data(), msg.size(), sig.data()),
              tn::cert::Check::invalid);
  }
}

// S is the last 32 bytes, little-endian, and here it is the S of TEST 1 plus the group order L:
// the lowest byte goes from 5f to 4c (5f + ed = 14c) and the highest from 0b to 1b. The sum is the
// same modulo L, so the curve equation alone would accept it; only the check that S is below L
// refuses it.
TEST(Ed25519, SignatureWithLAddedToSIsRefused) {
  std::vector<uint8_t> public_key = bytes(kVectors[0].public_key);
  std::vector<uint8_t> sig = bytes(
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901554c8c7872aa064e049dbb3013fbf29380d25bf5"
      "f0595bbe24655141438e7a101b");
  EXPECT_EQ(tn::cert::ed25519_verify(public_key.data(), "", 0, sig.data()), tn::cert::Check::invalid);
}

}  // namespace
