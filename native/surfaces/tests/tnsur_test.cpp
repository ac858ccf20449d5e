// The .tnsur reader: every kind loads and reports its facts and digest; every malformed file of the
// format's edge list and of the hardening list is refused with its message; files, FIFOs and locales.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "frame.h"
#include "tarnwick.h"
#include "tnsur_writer.h"

namespace {

using tn::tnsur::Spec;

// Builds .tnsur files in memory from a Spec, edits one thing at a time, and checks what the
// library's loader makes of them. Most cases run from default_spec through header_text, an edit
// and write to load_error, which folds the outcome into one string: the error message or "loaded".
// Other tests cover the reported facts, with the digest recomputed here through OpenSSL, and
// loading under a comma-decimal locale, from disk and with failing allocations. The expected texts
// are compared whole, so rewording a message in the library breaks these tests.
std::string evp_sha256(const uint8_t* p, size_t n) {
  unsigned char md[32];
  unsigned int len = 0;
  EVP_Digest(p, n, md, &len, EVP_sha256(), nullptr);
  char hex[65];
  for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", md[i]);
  return hex;
}

int32_t load(const std::vector<uint8_t>& b, tn_surrogate** m) {
  return tn_surrogate_load_mem(b.data(), static_cast<int64_t>(b.size()), m);
}

// Returns "loaded" or the message of the refusal, so a table can hold either in one column. The
// model pointer starts at the dummy address 1, which shows that a failed load leaves the caller's
// pointer alone; a null start could not tell that from the loader writing null.
std::string load_error(const std::vector<uint8_t>& b) {
  tn_surrogate* m = reinterpret_cast<tn_surrogate*>(0x1);
  const int32_t rc = load(b, &m);
  if (rc == 0) {
    tn_surrogate_free(m);
    return "loaded";
  }
  EXPECT_EQ(rc, -2);
  EXPECT_EQ(m, reinterpret_cast<tn_surrogate*>(0x1));  // untouched on failure
  return tn_last_error();
}

TEST(TnsurLoad, EveryKindReportsItsFactsAndDigest) {
  // Both tables are indexed by kind, and slot 0 is a filler. The numbers are those of the model,
  // which can differ from the network's own widths: kind 1 reports 6 inputs and 6 outputs while
  // its default network is 8 wide at the start and 1 at the end. The 204 of kinds 5 and 6 is 12
  // grid_T nodes by 17 grid_k nodes.
  const int ninputs[8] = {0, 6, 6, 5, 5, 5, 4, 6};
  const int noutputs[8] = {0, 6, 6, 3, 3, 204, 204, 33};
  for (int kind = 1; kind <= 7; ++kind)
    for (auto w : {tn::tnsur::Weights::Zero, tn::tnsur::Weights::Pattern}) {
      Spec s = tn::tnsur::default_spec(kind);
      tn::tnsur::fill(s, w);
      const std::vector<uint8_t> b = tn::tnsur::write(s);
      tn_surrogate* m = nullptr;
      ASSERT_EQ(load(b, &m), 0) << kind << " " << tn_last_error();
      int32_t k = 0, ni = 0, no = 0;
      // 64 hex digits and the closing NUL.
      char sha[65];
      ASSERT_EQ(tn_surrogate_info(m, &k, &ni, &no, sha), 0);
      EXPECT_EQ(k, kind);
      EXPECT_EQ(ni, ninputs[kind]);
      EXPECT_EQ(no, noutputs[kind]);
      // The digest covers the weights and biases alone, which are the last bytes of the file. Kind
      // 3 has 352 weights and 33 biases, so the last 385 * 8 = 3080 bytes are hashed and a change
      // to the header text leaves the digest as it was.
      const size_t payload = 8 * (s.weights.size() + s.biases.size());
      EXPECT_EQ(std::string(sha), evp_sha256(b.data() + b.size() - payload, payload));
      double v = 0;
      EXPECT_EQ(tn_surrogate_error_bound(m, "rmse", &v), 0);
      // Exact equality holds because the writer prints the shortest decimal that reads back to the
      // same double.
      EXPECT_EQ(v, 0.001);
      // Metric names are case-sensitive.
      EXPECT_EQ(tn_surrogate_error_bound(m, "RMSE", &v), -2);
      EXPECT_STREQ(tn_last_error(), "no such error metric in this model");
      // Each output pointer may be null, so a caller can ask for just the facts it wants; a null
      // model is refused below.
      EXPECT_EQ(tn_surrogate_info(m, nullptr, nullptr, nullptr, nullptr), 0);
      tn_surrogate_free(m);
    }
  EXPECT_EQ(tn_surrogate_info(nullptr, nullptr, nullptr, nullptr, nullptr), -2);
  EXPECT_STREQ(tn_last_error(), "NULL model");
  tn_surrogate_free(nullptr);
}

// A kind-3 spec with its header text edited.
std::vector<uint8_t> with_header(int kind, const std::function<std::string(std::string)>& edit) {
  Spec s = tn::tnsur::default_spec(kind);
  // The writer puts an override into the file as it stands, so the edit may produce a header that
  // header_text never would.
  s.header_override = edit(tn::tnsur::header_text(s));
  return tn::tnsur::write(s);
}

// Replaces the first "key ..." up to its newline, which stays: with key ys and line "ys 0", the
// text "ys 0.01\n" becomes "ys 0\n". The new line may itself contain a newline and so become two
// lines. The key must be present, or replace throws std::out_of_range.
std::string replace_line(std::string h, const std::string& key, const std::string& line) {
  const size_t p = h.find(key + " ");
  const size_t e = h.find('\n', p);
  return h.replace(p, e - p, line);
}

TEST(TnsurLoad, FormatEdgeCases) {
  // Magic, a header length of 4 and the header "kind", 16 bytes in all: the lengths agree, and the
  // refusal comes from the header's content.
  std::vector<uint8_t> sixteen = {'T', 'N', 'S', 'U', 'R', '0', '0', '1', 4, 0, 0, 0, 'k', 'i', 'n', 'd'};
  EXPECT_EQ(load_error(sixteen), "bad .tnsur header");
  EXPECT_EQ(load_error({'T', 'N', 'S', 'U', 'R', '0', '0', '1', 0, 0, 0, 0, 0, 0, 0, 0}), "bad .tnsur header");
  EXPECT_EQ(load_error({'T', 'N', 'S', 'U', 'R', '0', '0', '2', 0, 0, 0, 0, 0, 0, 0, 0}), "not an .tnsur model");
  EXPECT_EQ(load_error({'T', 'N', 'S', 'U', 'R'}), "not an .tnsur model");
  // The length field says 99, but only 4 bytes follow it.
  EXPECT_EQ(load_error({'T', 'N', 'S', 'U', 'R', '0', '0', '1', 99, 0, 0, 0, 0, 0, 0, 0}),
            "truncated .tnsur header");
  int32_t dummy = 0;
  tn_surrogate* m = nullptr;
  // A negative size with a valid pointer must be refused as a size, not turned into a huge
  // unsigned count.
  EXPECT_EQ(tn_surrogate_load_mem(&dummy, -5, &m), -2);
  EXPECT_STREQ(tn_last_error(), "not an .tnsur model");
  EXPECT_EQ(tn_surrogate_load_mem(nullptr, 16, &m), -2);
  EXPECT_STREQ(tn_last_error(), "NULL argument");

  // Payload offsets: header lengths 4 and 5 put the payload at 16 and 24.
  for (int extra : {0, 1}) {
    Spec s = tn::tnsur::default_spec(3);
    std::string h = tn::tnsur::header_text(s);
    // The first term brings 12 + header length to a multiple of 8, and the rest goes 4 or 5 past
    // it. A total of 101 grows by 3 to 104 and then to 108 or 109, so the writer adds 4 or 3 zero
    // bytes before the weights. The extra newlines are blank lines, which the reader skips.
    h += std::string(static_cast<size_t>((8 - (12 + h.size()) % 8) % 8 + 4 + extra), '\n');
    s.header_override = h;
    const std::vector<uint8_t> b = tn::tnsur::write(s);
    EXPECT_EQ(load_error(b), "loaded") << extra;
  }
  // One byte too many and one too few are both refused: the payload has to match the widths in
  // dims exactly.
  for (int64_t delta : {1, -1}) {
    Spec s = tn::tnsur::default_spec(3);
    s.payload_delta = delta;
    EXPECT_EQ(load_error(tn::tnsur::write(s)), "bad .tnsur payload size");
  }
  // Each case takes the default header of its kind, passes it through edit and gives the exact
  // outcome. The "loaded" rows matter as much as the refusals, since they pin what the reader has
  // to go on accepting, such as blank lines, a repeated err or a lo equal to its hi.
  struct Case {
    const char* what;
    int kind;
    std::function<std::string(std::string)> edit;
    const char* expect;
  } cases[] = {
      // A second dims line would append widths to the network: refused, as a file that is not one model.
      {"two dims lines", 3, [](std::string h) { return replace_line(h, "dims", "dims 5 16\ndims 16 1"); },
       "bad .tnsur header: two dims lines"},
      {"comma list", 3, [](std::string h) { return replace_line(h, "dims", "dims 5,16,16,1"); },
       "bad .tnsur header: dims is not a list of decimal numbers"},
      {"duplicate err", 3, [](std::string h) { return h + "err rmse 0.5\n"; }, "loaded"},
      {"kind 7 without grid", 7, [](std::string h) { return h; }, "loaded"},
      {"grid_T 11 and bad domain", 5,
       [](std::string h) {
         // Two faults in one header: 11 grid_T nodes where 12 are needed, and a lo line with 2 of
         // its 5 bounds. The expected message pins which of them is reported.
         h = replace_line(h, "grid_T", "grid_T 1 2 3 4 5 6 7 8 9 10 11");
         return replace_line(h, "lo", "lo 1 2");
       },
       "vol grid missing"},
      {"domain missing", 3, [](std::string h) { return replace_line(h, "lo", "lo 1 2"); }, "domain missing"},
      // hardening
      {"dims -1 -1", 3,
       [](std::string) { return std::string("kind 3\ndims -1 -1\nys 1\nlo 0 0 0 0 0\nhi 1 1 1 1 1\n"); },
       "bad .tnsur header: dims must be widths from 1 to 65536"},
      {"width 0", 3, [](std::string h) { return replace_line(h, "dims", "dims 5 0 1"); },
       "bad .tnsur header: dims must be widths from 1 to 65536"},
      {"width 65537", 3, [](std::string h) { return replace_line(h, "dims", "dims 5 65537 1"); },
       "bad .tnsur header: dims must be widths from 1 to 65536"},
      {"width 1e300", 3, [](std::string h) { return replace_line(h, "dims", "dims 5 1e300 1"); },
       "bad .tnsur header: dims must be widths from 1 to 65536"},
      {"width nan", 3, [](std::string h) { return replace_line(h, "dims", "dims 5 nan 1"); },
       "bad .tnsur header: dims is not a list of decimal numbers"},
      {"nine widths", 3, [](std::string h) { return replace_line(h, "dims", "dims 5 2 2 2 2 2 2 2 1"); },
       "bad .tnsur header"},
      {"kind 0.5", 3, [](std::string h) { return replace_line(h, "kind", "kind 0.5"); },
       "bad .tnsur header: kind must be a whole number"},
      {"kind 8", 3, [](std::string h) { return replace_line(h, "kind", "kind 8"); }, "bad .tnsur header"},
      {"kind nan", 3, [](std::string h) { return replace_line(h, "kind", "kind nan"); },
       "bad .tnsur header: kind is not a decimal number"},
      {"kind without number", 3, [](std::string h) { return replace_line(h, "kind", "kind three"); },
       "bad .tnsur header: kind is not a decimal number"},
      {"kind line without a value", 3, [](std::string h) { return replace_line(h, "kind", "kind"); },
       "bad .tnsur header"},
      {"no ys", 3, [](std::string h) { return replace_line(h, "ys", "# no scale"); },
       "bad .tnsur header: ys is missing"},
      {"NUL byte", 3, [](std::string h) { return h + std::string(1, '\0'); }, "bad .tnsur header"},
      {"indented line", 3, [](std::string h) { return h + "  ys 2\n"; }, "bad .tnsur header"},
      {"blank and CR lines", 3, [](std::string h) { return h + "   \n\r\n"; }, "loaded"},
      {"64-character key", 3, [](std::string h) { return h + std::string(64, 'k') + " 1\n"; }, "loaded"},
      {"wrong input width", 3, [](std::string h) { return replace_line(h, "dims", "dims 6 16 16 1"); },
       "bad .tnsur header: dims must start and end with the widths the kind has"},
      {"kind 5 with 203 outputs", 5,
       [](std::string h) { return replace_line(h, "dims", "dims 5 32 32 203"); },
       "bad .tnsur header: dims must start and end with the widths the kind has"},
      {"decreasing grid_k row", 6,
       [](std::string h) {
         // Seventeen falling nodes, 0.30 down to 0.14, for the first grid_k row; the other eleven
         // rows keep their rising defaults.
         std::string row;
         for (int j = 0; j < 17; ++j) row += " " + std::to_string(0.3 - 0.01 * j);
         // The 6 is the length of "grid_k" without its space, so rest starts with the space before
         // the first number.
         const size_t p = h.find("grid_k ") + 6;
         std::string rest = h.substr(p);
         // replace the first 17 numbers
         size_t q = 0;
         // Each step moves to the next space. After 17 steps q stands at the space before the 18th
         // number, where the second row begins.
         for (int j = 0; j < 17; ++j) q = rest.find(' ', q + 1);
         return h.substr(0, p) + row + rest.substr(q);
       },
       "bad .tnsur header: every grid_k row needs two rising nodes"},
      // Files that loaded and priced as NaN or infinity: each refused, naming its field.
      {"ys nan", 3, [](std::string h) { return replace_line(h, "ys", "ys nan"); },
       "bad .tnsur header: ys is not a decimal number"},
      {"ys 1e400", 3, [](std::string h) { return replace_line(h, "ys", "ys 1e400"); },
       "bad .tnsur header: ys must be a finite number above 0"},
      {"ys 0", 3, [](std::string h) { return replace_line(h, "ys", "ys 0"); },
       "bad .tnsur header: ys must be a finite number above 0"},
      {"ys -1", 3, [](std::string h) { return replace_line(h, "ys", "ys -1"); },
       "bad .tnsur header: ys must be a finite number above 0"},
      {"ys 0x10", 3, [](std::string h) { return replace_line(h, "ys", "ys 0x10"); },
       "bad .tnsur header: ys is not a decimal number"},
      {"ys 1abc", 3, [](std::string h) { return replace_line(h, "ys", "ys 1abc"); },
       "bad .tnsur header: ys is not a decimal number"},
      {"two ys lines", 3, [](std::string h) { return h + "ys 2\n"; }, "bad .tnsur header: two ys lines"},
      {"two ys values", 3, [](std::string h) { return replace_line(h, "ys", "ys 0.01 2"); },
       "bad .tnsur header: ys must be one number"},
      {"two kind lines", 3, [](std::string h) { return h + "kind 4\n"; },
       "bad .tnsur header: two kind lines"},
      {"kind 1.9", 1, [](std::string h) { return replace_line(h, "kind", "kind 1.9"); },
       "bad .tnsur header: kind must be a whole number"},
      {"width 16.7", 3, [](std::string h) { return replace_line(h, "dims", "dims 5 16.7 16 1"); },
       "bad .tnsur header: dims must be whole numbers"},
      {"two dims lines run together", 3,
       [](std::string h) { return replace_line(h, "dims", "dims 5 16 16 1dims 5"); },
       "bad .tnsur header: dims is not a list of decimal numbers"},
      {"fhw 0", 3, [](std::string h) { return replace_line(h, "fhw", "fhw 1 1 0 1 1"); },
       "bad .tnsur header: fhw must hold finite numbers above 0"},
      {"fhw nan", 3, [](std::string h) { return replace_line(h, "fhw", "fhw 1 nan 1 1 1"); },
       "bad .tnsur header: fhw is not a list of decimal numbers"},
      {"fhw 1e400", 3, [](std::string h) { return replace_line(h, "fhw", "fhw 1 1 1 1 1e400"); },
       "bad .tnsur header: fhw must hold finite numbers above 0"},
      {"fhw missing", 3, [](std::string h) { return replace_line(h, "fhw", "# no half-widths"); },
       "bad .tnsur header: fhw must give a half-width for every network input"},
      {"fhw short of the inputs", 3, [](std::string h) { return replace_line(h, "fhw", "fhw 1 1 1 1"); },
       "bad .tnsur header: fhw must give a half-width for every network input"},
      {"fhw for the inputs only", 3, [](std::string h) { return replace_line(h, "fhw", "fhw 1 1 1 1 1"); },
       "loaded"},
      {"fc 1e400", 3, [](std::string h) { return replace_line(h, "fc", "fc 0 1e400"); },
       "bad .tnsur header: fc must hold finite numbers"},
      {"lo above hi", 3, [](std::string h) { return replace_line(h, "lo", "lo 0.5 0.02 0.9 0 0"); },
       "bad .tnsur header: lo and hi must be finite bounds with lo at most hi"},
      {"lo 1e400", 3, [](std::string h) { return replace_line(h, "lo", "lo 0.5 0.02 0.05 0 -1e400"); },
       "bad .tnsur header: lo and hi must be finite bounds with lo at most hi"},
      {"lo nan", 3, [](std::string h) { return replace_line(h, "lo", "lo 0.5 nan 0.05 0 0"); },
       "bad .tnsur header: lo is not a list of decimal numbers"},
      {"lo equal to hi", 3, [](std::string h) { return replace_line(h, "lo", "lo 0.5 0.02 0.05 0 0.1"); },
       "loaded"},
      {"grid_T falling", 5,
       [](std::string h) { return replace_line(h, "grid_T", "grid_T 1 2 3 4 5 6 7 8 9 10 12 11"); },
       "bad .tnsur header: grid_T must rise from above 0"},
      {"grid_T 1e400", 6,
       [](std::string h) { return replace_line(h, "grid_T", "grid_T 1 2 3 4 5 6 7 8 9 10 11 1e400"); },
       "bad .tnsur header: grid_T and grid_k must hold finite numbers"},
  };
  for (const Case& c : cases) {
    Spec s = tn::tnsur::default_spec(c.kind);
    s.header_override = c.edit(tn::tnsur::header_text(s));
    // This header has no usable widths to size a payload by, so the file carries none and ends
    // after its padding. The refusal then has to come from the dims line.
    if (std::string(c.what) == "dims -1 -1") {
      s.weights.clear();
      s.biases.clear();
    }
    EXPECT_EQ(load_error(tn::tnsur::write(s)), c.expect) << c.what;
  }
  // fc with ten numbers uses eight; with three, the rest keep their values; a duplicate err keeps the second.
  std::vector<uint8_t> b = with_header(3, [](std::string h) { return h + "fc 1 2 3 4 5 6 7 8 9 10\nerr rmse 0.5\n"; });
  // The default header already has an fc line, so this also shows that a second fc is accepted,
  // while a second ys, kind or dims line is refused.
  ASSERT_EQ(load(b, &m), 0) << tn_last_error();
  double v = 0;
  EXPECT_EQ(tn_surrogate_error_bound(m, "rmse", &v), 0);
  EXPECT_EQ(v, 0.5);
  tn_surrogate_free(m);
}

// The payload and the padding before it: a weight or bias that is no finite number, and padding that is not
// zero, are refused; the same file with them mended loads.
TEST(TnsurLoad, PayloadAndPaddingFaults) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  for (double bad : {nan, inf, -inf}) {
    Spec w = tn::tnsur::default_spec(3);
    tn::tnsur::fill(w, tn::tnsur::Weights::Pattern);
    // An inner weight, one of the 352 of kind 3, so a check of the first or last value alone would
    // miss it.
    w.weights[17] = bad;
    EXPECT_EQ(load_error(tn::tnsur::write(w)), "bad .tnsur payload: a weight is not finite") << bad;
    Spec b = tn::tnsur::default_spec(7);
    // The last bias is the last 8 bytes of the file, so the reader's check has to reach the very
    // end of the payload.
    b.biases.back() = bad;
    EXPECT_EQ(load_error(tn::tnsur::write(b)), "bad .tnsur payload: a bias is not finite") << bad;
  }
  Spec s = tn::tnsur::default_spec(3);
  std::string h = tn::tnsur::header_text(s);
  // When 12 + header length is already a multiple of 8 the writer adds no padding, and the byte
  // spoiled below would belong to the first weight. One more newline makes it 7 bytes of padding.
  if ((12 + h.size()) % 8 == 0) h += "\n";  // some padding to spoil
  s.header_override = h;
  std::vector<uint8_t> file = tn::tnsur::write(s);
  EXPECT_EQ(load_error(file), "loaded");
  uint32_t L = 0;
  std::memcpy(&L, file.data() + 8, 4);
  // The header starts at byte 12 and is L bytes long, so this is the first padding byte.
  file[12 + L] = ' ';
  EXPECT_EQ(load_error(file), "bad .tnsur padding: the bytes before the weights must be zero");
}

// In a comma-decimal locale strtod stops at the point and reads "0.01" as 0, so a reader that
// leaned on the C locale would misread the header. Kind 5 is used because its two grids fill the
// header with decimals. The writer's std::to_chars ignores the locale, so the file itself is the
// same under any of them.
TEST(TnsurLoad, CommaDecimalLocaleReadsTheSameModel) {
  const char* found = nullptr;
  // A successful setlocale has already switched the process, so the loop stops at the first name
  // the machine knows.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8"})
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      found = name;
      break;
    }
  if (found == nullptr) GTEST_SKIP() << "no comma-decimal locale on this machine";
  Spec s = tn::tnsur::default_spec(5);
  tn_surrogate* m = nullptr;
  const int32_t rc = load(tn::tnsur::write(s), &m);
  // The locale is process-wide. It goes back to "C" before the first assertion, because a failing
  // ASSERT returns at once and would leave later tests running under the comma locale.
  std::setlocale(LC_NUMERIC, "C");
  ASSERT_EQ(rc, 0) << tn_last_error();
  double v = 0;
  EXPECT_EQ(tn_surrogate_error_bound(m, "rmse", &v), 0);
  EXPECT_EQ(v, 0.001);
  tn_surrogate_free(m);
}

TEST(TnsurLoad, Files) {
  // mkdtemp writes the final name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char dir[] = "/tmp/tnsur_testXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string base = dir;
  const std::vector<uint8_t> b = tn::tnsur::write(tn::tnsur::default_spec(6));
  auto put = [](const std::string& p, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  };
  put(base + "/ok.tnsur", b);
  // Nine bytes short: the last bias and one byte of the bias before it are gone.
  put(base + "/short.tnsur", std::vector<uint8_t>(b.begin(), b.end() - 9));
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here. A
  // loader that opened it in the plain way would hang the test instead of failing it.
  ASSERT_EQ(mkfifo((base + "/fifo").c_str(), 0600), 0);
  tn_surrogate* m = nullptr;
  ASSERT_EQ(tn_surrogate_load_file((base + "/ok.tnsur").c_str(), &m), 0);
  tn_surrogate_free(m);
  struct {
    std::string path;
    const char* msg;
  } cases[] = {{base + "/missing", "cannot open model file"},
               {base, "cannot open model file"},
               {base + "/fifo", "cannot open model file"},
               {base + "/short.tnsur", "bad .tnsur payload size"}};
  for (const auto& c : cases) {
    EXPECT_EQ(tn_surrogate_load_file(c.path.c_str(), &m), -2) << c.path;
    EXPECT_STREQ(tn_last_error(), c.msg) << c.path;
  }
  EXPECT_EQ(tn_surrogate_load_file(nullptr, &m), -2);
  // rmdir removes empty directories only, so the files and the FIFO go first.
  for (const char* f : {"/ok.tnsur", "/short.tnsur", "/fifo"}) std::remove((base + f).c_str());
  rmdir(dir);
}

// Repeats the load with the injected failure one allocation later each time, until a load
// succeeds. Every attempt before that must return -4 with "out of memory", so each allocation
// point on the way is tried.
TEST(TnsurLoad, AllocationFailures) {
  const std::vector<uint8_t> b = tn::tnsur::write(tn::tnsur::default_spec(5));
  for (int64_t k = 0;; ++k) {
    tn_surrogate* m = nullptr;
    tn::testing::fail_allocations_after(k);
    const int32_t rc = load(b, &m);
    // Reset before anything is checked, since the assertions and their messages may allocate too.
    tn::testing::fail_allocations_after(-1);
    if (rc == 0) {
      tn_surrogate_free(m);
      break;
    }
    ASSERT_EQ(rc, -4);
    EXPECT_STREQ(tn_last_error(), "out of memory");
    // Ends the loop if the load never succeeds.
    ASSERT_LT(k, 5000);
  }
}

}  // namespace
