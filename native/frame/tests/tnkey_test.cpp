// The tnkey tool, run as a user would: roots, signers, endorsements, verification and the demo certificate.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "cert_test_world.h"
#include "child_process.h"
#include "ed25519.h"
#include "recording.h"

namespace {

using tn::testing::ChildResult;

// Without changes the tool inherits the environment of the test, including any TARNWICK_CERT_KEY.
ChildResult tnkey(std::vector<std::string> args, const tn::testing::EnvChanges& env = {}) {
  return tn::testing::run_child(TNKEY_PATH, args, env);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Returns the nine permission bits, or -1 when the file cannot be examined, which matches no
// expected mode.
int mode_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

bool one_line(const std::string& err) {
  // The first newline must be the last character: "a\n" passes, while "a\nb\n", "a" and the empty
  // string do not.
  return !err.empty() && err.find('\n') == err.size() - 1;
}

class Tnkey : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tn::testing::temp_file("tnkey");
    // The directory is removed and not created again, so new-root has to make both it and keys/
    // for its file.
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string dir_;
};

TEST_F(Tnkey, RootSignerEndorseAndVerify) {
  const std::string root_file = dir_ + "/keys/root.key", key_file = dir_ + "/keys/k.certkey";
  ChildResult r = tnkey({"new-root", root_file});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // A public key is 32 bytes, so 64 digits; the next check allows just a newline after them.
  const std::string root_hex = r.out.substr(0, 64);
  EXPECT_EQ(r.out, root_hex + "\n");
  EXPECT_EQ(mode_of(root_file), 0600);
  const std::string root_text = read_file(root_file);
  // 26 counts the header line with its newline (19) and the word public with its blank (7).
  EXPECT_EQ(root_text.substr(0, 26 + 64), "tarnwick-rootkey-1\npublic " + root_hex);

  // Never overwrites.
  r = tnkey({"new-root", root_file});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(one_line(r.err)) << r.err;
  EXPECT_EQ(read_file(root_file), root_text);

  r = tnkey({"new-signer", root_file, key_file});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(mode_of(key_file), 0600);
  const std::string signer_hex = r.out.substr(0, 64);
  const std::string key_text = read_file(key_file);

  r = tnkey({"endorse", root_file, signer_hex});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // r.out ends in a newline, so the match covers the rest of the line in the key file. It can be
  // equal because Ed25519 signatures involve no randomness: signing the same key with the same
  // root repeats the same bytes.
  EXPECT_NE(key_text.find("\nendorsement " + r.out), std::string::npos);  // deterministic signature

  // The engine accepts the key under that root and its certificates verify with tnkey.
  uint8_t root[32];
  ASSERT_TRUE(tn::cert::hex_decode(root_hex, root, 32));
  // This pins the root inside the test process. The tool runs as separate processes, which is why
  // verify gets the root as an argument.
  tn::testing::set_cert_root(root);
  ASSERT_EQ(tn_cert_load_key(key_file.c_str()), 0) << tn_last_error();
  ASSERT_EQ(tn_cert_begin("tnkey test"), 0);
  const double x[] = {1, 2};
  const tn::RecordedArray in[] = {{"x", x, nullptr, 2}};
  // The same array serves as input and output; the test needs a recorded call, not a meaningful
  // one.
  tn::record_call("f", 2, in, "", in, "scalar");
  const char* text = nullptr;
  ASSERT_EQ(tn_cert_end(&text), 0);
  std::string cert = text;
  const std::string cert_file = dir_ + "/c.json";
  std::ofstream(cert_file) << cert;

  r = tnkey({"verify", cert_file, root_hex});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // 16 characters for the signature line, 18 for the endorsement line and 3 of the line that
  // follows.
  EXPECT_EQ(r.out.substr(0, 37), "signature: pass\nendorsement: pass\nsig");

  // Skips the 17 characters of the member name, colon and quotes to reach the first digest digit,
  // and swaps it for another valid digit so that the text stays well-formed JSON.
  std::size_t at = cert.find("\"result_digest\":\"") + 17;
  cert[at] = cert[at] == '0' ? '1' : '0';
  const std::string tampered = dir_ + "/tampered.json";
  std::ofstream(tampered) << cert;
  r = tnkey({"verify", tampered, root_hex});
  EXPECT_EQ(r.exit_code, 1);
  // The endorsement is reported as failed too, although the key is endorsed by this root: once the
  // signature is refused, the key is not vouched for.
  EXPECT_EQ(r.out.substr(0, 34), "signature: fail\nendorsement: fail\n");
  EXPECT_EQ(r.err, "tnkey: cert_verify: signature does not match the certificate body\n");

  // Another root does not endorse the key.
  r = tnkey({"verify", cert_file, tn::testing::make_root().public_hex()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out.substr(0, 34), "signature: pass\nendorsement: fail\n");

  // tnkey is built with the committed root, which does not endorse this key.
  r = tnkey({"demo-certificate", dir_ + "/demo.json"}, {{"TARNWICK_CERT_KEY", key_file}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "tnkey: cert_begin: TARNWICK_CERT_KEY: signing key not endorsed by the certificate root\n");
}

TEST_F(Tnkey, UnsignedDemoCertificateAndBadUse) {
  const std::string demo = dir_ + "/demo.json";
  // Removing the variable matters: a key inherited from the caller's environment would make the
  // tool try to sign.
  ChildResult r = tnkey({"demo-certificate", demo}, {{"TARNWICK_CERT_KEY", std::nullopt}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string cert = read_file(demo);
  // Sequence numbers 0 and 1 are the two calls that the report further down counts.
  EXPECT_NE(cert.find("\"calls\":[{\"seq\":0,"), std::string::npos);
  EXPECT_NE(cert.find("{\"seq\":1,"), std::string::npos);
  EXPECT_EQ(tn_cert_verify_signature(cert.c_str(), nullptr, 0), -2);
  EXPECT_STREQ(tn_last_error(), "cert_verify: no signature in this certificate");

  // The root is 64 well-formed digits, so the arguments are accepted and the refusal comes from
  // the certificate itself.
  r = tnkey({"verify", demo, std::string(64, 'a')});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "tnkey: cert_verify: no signature in this certificate\n");
  // An unsigned certificate still shows what it records, marked as not covered by a signature.
  const std::size_t at = cert.find("\"result_digest\":\"") + 17;
  // The whole output is compared: the signer key is empty, the digest carries a warning, and the
  // call digests are still checked against the list.
  EXPECT_EQ(r.out, "signature: none\nendorsement: fail\nsigner_key: \nresult_digest: " + cert.substr(at, 64) +
                       " (not covered by a valid signature)\nrecorded_calls: 2\ncall_digests: match\n");

  // Rows cover no command, a missing argument, an unknown command, keys of the wrong length, a
  // results file that does not exist, a missing root key file, and a certificate given where a
  // root key file belongs. Each must end with exit code 1 and a single line of error text.
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"new-root"},
                                               {"frobnicate", "x"},
                                               {"endorse", demo, "ABC"},
                                               {"verify", demo, "0123"},
                                               {"verify", demo, std::string(64, 'a'), dir_ + "/none.csv"},
                                               {"new-signer", dir_ + "/missing.key", dir_ + "/k"},
                                               {"new-signer", demo, dir_ + "/k"}}) {
    r = tnkey(args);
    EXPECT_EQ(r.exit_code, 1) << (args.empty() ? "" : args[0]);
    EXPECT_TRUE(one_line(r.err)) << r.err;
  }
}

// A certificate of a desk book run checked against exported results: the calls are recorded here from the
// very numbers the CSV holds, as the book run records them (European rows, then the solved ones for the
// Greeks, whose flags "kind" are 1 for a put). Each way a file can differ is reported on its array.
class TnkeyResults : public Tnkey {
 protected:
  // Two European rows and one American; the second European row did not solve.
  void SetUp() override {
    // The base set-up leaves the directory missing, and this fixture writes into it directly, so
    // it is made here.
    Tnkey::SetUp();
    ASSERT_EQ(std::system(("mkdir -p '" + dir_ + "'").c_str()), 0);
    // Another case may have pinned a root of its own.
    tn::testing::set_cert_root(tn::testing::cert_world().root.public_key.data());
    // The signer must be loaded after its root is pinned and before the certificate is begun; the
    // calls are then recorded between begin and end.
    tn::testing::load_world_signer();
    ASSERT_EQ(tn_cert_begin("Tarnwick job 1: test"), 0);
    // Index 0 is the solved European row and index 1 the unsolved one, whose volatility is NaN
    // here and an empty iv cell in the CSV.
    const double price[] = {5.5, 0.01}, S[] = {100, 100}, K[] = {100, 150}, T[] = {0.5, 0.5},
                 r[] = {0.04, 0.04}, q[] = {0, 0}, sigma[] = {0.2, std::nan("")};
    // 1 marks a call and 0 a put, the reverse of the kind flags used for the Greeks.
    const int32_t is_call[] = {1, 0};
    const tn::RecordedArray iv_in[] = {{"price", price, nullptr, 2},
                                       {"S", S, nullptr, 2},
                                       {"K", K, nullptr, 2},
                                       {"T", T, nullptr, 2},
                                       {"r", r, nullptr, 2},
                                       {"q", q, nullptr, 2},
                                       {"is_call", nullptr, is_call, 2}};
    const tn::RecordedArray iv_out[] = {{"sigma", sigma, nullptr, 2}};
    tn::record_call("iv_european_spot", 2, iv_in, "", iv_out, "scalar");
    // The Greeks of the one solved European row: the named set's first two names, price then delta.
    const int32_t kind[] = {0};
    // Two numbers for one row: price 5.4 and delta 0.55, found in the model_price and delta
    // columns of the CSV.
    const double greeks[] = {5.4, 0.55};
    const tn::RecordedArray g_in[] = {
        {"S", S, nullptr, 1}, {"K", K, nullptr, 1},         {"T", T, nullptr, 1},      {"r", r, nullptr, 1},
        {"q", q, nullptr, 1}, {"sigma", sigma, nullptr, 1}, {"kind", nullptr, kind, 1}};
    const tn::RecordedArray g_out[] = {{"greeks", greeks, nullptr, 2}};
    tn::record_call("greeks_european_named", 1, g_in, "\"count\":2", g_out, "scalar");
    // The American row has the same S, K, T, r and q as the first European row, so the first
    // elements are reused and just the price, volatility and flag are new.
    const double am_price[] = {7.25}, am_sigma[] = {0.3};
    const int32_t am_call[] = {0};
    const tn::RecordedArray am_in[] = {{"price", am_price, nullptr, 1},
                                       {"S", S, nullptr, 1},
                                       {"K", K, nullptr, 1},
                                       {"T", T, nullptr, 1},
                                       {"r", r, nullptr, 1},
                                       {"q", q, nullptr, 1},
                                       {"is_call", nullptr, am_call, 1}};
    const tn::RecordedArray am_out[] = {{"sigma", am_sigma, nullptr, 1}};
    tn::record_call("iv_american", 1, am_in, "", am_out, "scalar");
    const char* text = nullptr;
    ASSERT_EQ(tn_cert_end(&text), 0);
    cert_ = text;
    std::ofstream(dir_ + "/certificate.json") << cert_;
    // The cells must parse to exactly the doubles recorded above, since the comparison is made on
    // hashes. The American row has no model price or delta because no Greeks were recorded for it.
    rows_ = {{"C", "european", "100", "100", "0.5", "0.04", "0", "5.5", "0.2", "5.4", "0.55"},
             {"P", "european", "100", "150", "0.5", "0.04", "0", "0.01", "", "", ""},
             {"P", "american", "100", "100", "0.5", "0.04", "0", "7.25", "0.3", "", ""}};
  }
  void TearDown() override {
    // The key is process-wide state, so it is dropped before the next test.
    tn::testing::clear_cert_key();
    Tnkey::TearDown();
  }
  std::string write_csv(const std::vector<std::vector<std::string>>& rows, std::string header = kHeader) {
    std::string text = header + "\n";
    for (const auto& row : rows) {
      for (std::size_t i = 0; i < row.size(); ++i) text += (i ? "," : "") + row[i];
      text += "\n";
    }
    // The counter gives each call its own file, so that several results files in one test do not
    // overwrite each other.
    const std::string file = dir_ + "/results-" + std::to_string(++files_) + ".csv";
    std::ofstream(file) << text;
    return file;
  }
  static constexpr const char* kHeader = "right,style,S,strike,T,r,q,price,iv,model_price,delta";
  const std::string root_hex_ = tn::testing::cert_world().root.public_hex();
  std::string cert_;
  std::vector<std::vector<std::string>> rows_;
  int files_ = 0;
};

TEST_F(TnkeyResults, EveryRecordedArrayAgainstTheExportedFile) {
  // The unchanged rows come first: the cases below mean something only if this file matches in
  // full.
  ChildResult r = tnkey({"verify", dir_ + "/certificate.json", root_hex_, write_csv(rows_)});
  EXPECT_EQ(r.exit_code, 0) << r.err << r.out;
  // The digest is read from the certificate text and must be printed with nothing after it, as
  // this certificate is signed.
  const std::size_t at = cert_.find("\"result_digest\":\"") + 17;
  EXPECT_NE(r.out.find("\nresult_digest: " + cert_.substr(at, 64) + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nrecorded_calls: 3\ncall_digests: match\nresults_file: "), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("array: call 1 greeks_european_named input kind: match\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("array: call 2 iv_american output sigma: match\n"), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("\nresults: match\n")) << r.out;

  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> rows;
    std::string header;
    std::string line;  // the array's line, as printed
  };
  // Works on a copy of rows_, so each case differs from the matching file in one cell. Rows count
  // from 0 here and from 1 in the tool's messages: row 1 is reported as row 2.
  auto changed = [&](std::size_t row, std::size_t col, std::string text) {
    auto rows = rows_;
    rows[row][col] = std::move(text);
    return rows;
  };
  // The first case has no tolerance to lean on: 5.500000000000001 parses to the double right after
  // 5.5, and the hash differs. Giving the unsolved row a volatility adds it to the rows with
  // Greeks, so S has 2 values where 1 was recorded. Dropping that row leaves one European price
  // instead of 2. The last case keeps the numbers and renames the delta column, which is reported
  // as absent and not as different.
  const Case cases[] = {
      {"a price one ulp off", changed(0, 7, "5.500000000000001"), kHeader,
       "array: call 0 iv_european_spot input price: differs, the file's values hash to "},
      {"a Greek changed", changed(0, 10, "0.56"), kHeader,
       "array: call 1 greeks_european_named output greeks: differs, the file's values hash to "},
      {"a put made a call", changed(1, 0, "C"), kHeader,
       "array: call 0 iv_european_spot input is_call: differs"},
      {"a right that is no word", changed(1, 0, "X"), kHeader,
       "array: call 0 iv_european_spot input is_call: differs, row 2 of the file has right \"X\", neither C "
       "nor P"},
      {"an unsolved row given a volatility", changed(1, 8, "0.7"), kHeader,
       "array: call 1 greeks_european_named input S: differs, the file gives 2 values where the call "
       "recorded 1"},
      {"a row dropped",
       {rows_[0], rows_[2]},
       kHeader,
       "array: call 0 iv_european_spot input price: differs, the file gives 1 values where the call recorded "
       "2"},
      {"no delta column", rows_, "right,style,S,strike,T,r,q,price,iv,model_price,vega",
       "array: call 1 greeks_european_named output greeks: not in the file, the file has no column delta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    r = tnkey({"verify", dir_ + "/certificate.json", root_hex_, write_csv(c.rows, c.header)});
    // The signature is still good in these cases, so the exit code comes from the results alone.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with("\nresults: differ\n")) << r.out;
    EXPECT_TRUE(one_line(r.err)) << r.err;
    EXPECT_NE(r.err.find(" recorded arrays do not match "), std::string::npos) << r.err;
  }

  // Calls a book run does not make are named, and the file cannot vouch for them.
  r = tnkey({"demo-certificate", dir_ + "/demo.json"}, {{"TARNWICK_CERT_KEY", std::nullopt}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = tnkey({"verify", dir_ + "/demo.json", root_hex_, write_csv(rows_)});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("array: call 0 demo_iv: not a call of a desk book run\n"), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("\nresults: differ\n")) << r.out;

  // A call list that no longer folds to the signed digests is refused even when the signature is kept.
  std::string edited = cert_;
  // The first sha256 belongs to the first input of call 0; 10 is the length of the member name
  // with its quotes, colon and opening quote.
  const std::size_t sha = edited.find("\"sha256\":\"") + 10;
  edited[sha] = edited[sha] == '0' ? '1' : '0';
  std::ofstream(dir_ + "/edited.json") << edited;
  r = tnkey({"verify", dir_ + "/edited.json", root_hex_});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out.substr(0, 16), "signature: fail\n") << "the edit is inside the signed body";
}

}  // namespace
