// The authenticator arithmetic against RFC 6238 Appendix B, and the key URI and base32 text an
// authenticator app reads.
#include <gtest/gtest.h>

#include "identity_double.h"
#include "tn_api/identity_client.h"
#include "tn_api/otp_uri.h"
#include "totp.h"

namespace tn {
namespace {

using testing::TotpHash;

// The key must be as long as the hash's output: 20, 32 and 64 bytes. Each row's t is Unix seconds,
// so 59 falls in step 59 / 30 = 1.
TEST(Totp, Rfc6238AppendixB) {
  const std::string sha1 = "12345678901234567890";
  const std::string sha256 = "12345678901234567890123456789012";
  std::string sha512;
  // Six runs of ten digits and the closing "1234" make 64 bytes.
  for (int i = 0; i < 6; ++i) sha512 += "1234567890";
  sha512 += "1234";
  struct Row {
    std::int64_t t;
    const char *a, *b, *c;
  };
  const Row rows[] = {{59, "94287082", "46119246", "90693936"},
                      {1111111109, "07081804", "68084774", "25091201"},
                      {1111111111, "14050471", "67062674", "99943326"},
                      {1234567890, "89005924", "91819424", "93441116"},
                      {2000000000, "69279037", "90698825", "38618901"},
                      {20000000000, "65353130", "77737706", "47863826"}};
  for (const Row& r : rows) {
    EXPECT_EQ(testing::totp(sha1, r.t, 8, TotpHash::sha1), r.a) << r.t;
    EXPECT_EQ(testing::totp(sha256, r.t, 8, TotpHash::sha256), r.b) << r.t;
    EXPECT_EQ(testing::totp(sha512, r.t, 8, TotpHash::sha512), r.c) << r.t;
    // The six-digit form the service checks is the last six digits.
    EXPECT_EQ(testing::totp(sha1, r.t), std::string(r.a).substr(2)) << r.t;
  }
}

// Tries codes from three steps back to three steps ahead against a clock that stands still.
TEST(Totp, DoubleAcceptsNeighbouringSteps) {
  testing::IdentityDouble identity;
  identity.addUser("a@firm.test", "pw-123456");
  const std::string key = testing::base32Decode(*identity.users["a@firm.test"].totpSecret);
  // 30 divides this instant exactly, so adding 30 * step moves the code's counter by exactly step.
  identity.now = 1'700'000'010;  // inside a step
  for (int step = -3; step <= 3; ++step) {
    const std::string code = testing::totp(key, identity.now + 30 * step);
    identity.now = 1'700'000'010;
    // A challenge per try, so that only the code decides.
    Cognito client(CognitoConfig{identity.url()});
    auto challenge = client.signIn("a@firm.test", "pw-123456");
    ASSERT_TRUE(testing::waitFor(challenge));
    auto tokens = client.answerTotp(challenge.result(), code);
    // waitFor tells only that the future finished; a refused code also passes here, and its
    // exception comes out of result() below.
    ASSERT_TRUE(testing::waitFor(tokens));
    bool accepted = true;
    try {
      tokens.result();
    } catch (const AuthException& e) {
      accepted = false;
      EXPECT_EQ(e.code(), "bad_code");
    }
    // Steps -1, 0 and 1 must sign in; -2, 2, -3 and 3 must end in bad_code.
    EXPECT_EQ(accepted, std::abs(step) <= 1) << step;
  }
}

// Base32 is written without "=" padding: "f" is 8 bits, 01100 and 110 filled up to 11000, which
// gives "MY".
TEST(OtpUri, KeyUriAndBase32) {
  EXPECT_EQ(base32Encode("12345678901234567890"), "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
  EXPECT_EQ(base32Encode(""), "");
  EXPECT_EQ(base32Encode("f"), "MY");
  EXPECT_EQ(base32Encode("foobar"), "MZXW6YTBOI");
  EXPECT_EQ(testing::base32Decode("MZXW6YTBOI"), "foobar");
  TotpEnrolment e;
  e.email = "a.b+c@firm.test";
  e.secret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
  // The "+" and "@" of the address must be percent-encoded in the label, while the dots stay as
  // they are.
  EXPECT_EQ(e.keyUri(),
            "otpauth://totp/Tarnwick:a.b%2Bc%40firm.test?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"
            "&issuer=Tarnwick&algorithm=SHA1&digits=6&period=30");
  // The alphabet is A to Z and 2 to 7, so 1, 8, lower case, spaces and padding are refused, and so
  // is empty text.
  for (const char* bad : {"", "1", "=", "ABC=", "abc", "AB CD", "AB8"}) EXPECT_FALSE(isBase32(bad)) << bad;
  EXPECT_TRUE(isBase32("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"));
}

}  // namespace
}  // namespace tn
