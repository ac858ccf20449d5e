/*
 * Checks SHA-256 through three routes that must agree: the one-call helper, the exported C
 * function and the incremental object. Known message and digest pairs go through each route, and
 * the incremental one is also fed every message in two pieces. A second test pins the exported
 * function's error codes, its error text and what happens to the output buffer.
 */
#include "sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "frame.h"

namespace {

struct Vector {
  std::string message;
  const char* digest;
};

std::vector<Vector> fips_vectors() {
  return {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopq"
       "rstnopq"
       "rstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
}

TEST(Sha256, FipsVectorsWholeAndInPieces) {
  for (const Vector& v : fips_vectors()) {
    SCOPED_TRACE(v.message.substr(0, 20));
    EXPECT_EQ(tn::sha256_hex(v.message.data(), v.message.size()), v.digest);
    // 64 hexadecimal digits plus the terminating NUL.
    char hex[65];
    ASSERT_EQ(tn_sha256(v.message.data(), static_cast<int64_t>(v.message.size()), hex), 0);
    EXPECT_STREQ(hex, v.digest);
    // SHA-256 works on 64-byte blocks, so splits from 0 to 130 cut before, at and after the first
    // two block ends (63, 64, 65 and 127, 128, 129). Shorter messages stop at their own length:
    // "abc" is split at 0 to 3, the empty one at 0.
    for (std::size_t split = 0; split <= 130 && split <= v.message.size(); ++split) {
      tn::Sha256 h;
      h.update(v.message.data(), split);
      h.update(v.message.data() + split, v.message.size() - split);
      ASSERT_EQ(h.final_hex(), v.digest) << "split at " << split;
    }
  }
}

TEST(Sha256, ExportErrors) {
  struct Case {
    const void* data;
    int64_t len;
    bool with_out;
    const char* error;
  };
  const char byte = 'x';
  // The last row breaks both rules, NULL data and a length of -5, and expects the length error,
  // which fixes the order of the checks.
  for (const Case& c : {Case{nullptr, 1, true, "sha256: NULL argument"},
                        {&byte, 1, false, "sha256: NULL argument"},
                        {&byte, -1, true, "sha256: negative length"},
                        {nullptr, -5, true, "sha256: negative length"}}) {
    // The buffer is filled beforehand so that a refused call can be seen to leave it alone.
    char hex[65] = "untouched";
    EXPECT_EQ(tn_sha256(c.data, c.len, c.with_out ? hex : nullptr), -2);
    EXPECT_STREQ(tn_last_error(), c.error);
    EXPECT_STREQ(hex, "untouched");
  }
  char hex[65];
  // Plants a stale error, so the empty string expected below shows that a successful call clears
  // it.
  tn::set_last_error(-2, "old: text");
  EXPECT_EQ(tn_sha256(nullptr, 0, hex), 0);  // no bytes
  EXPECT_STREQ(hex, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_STREQ(tn_last_error(), "");
}

}  // namespace
