// tnkey: makes certificate roots and signing keys, endorses keys, verifies certificates (and, given the
// job's exported results, every array hash the certificate recorded) and writes a demo certificate. It is
// installed beside Tarnwick, so a user or an auditor can check a desk certificate with the verification
// rule the application uses. Never overwrites a file; on failure it prints one line on standard error and
// exits with status 1.
#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "book_check.h"
#include "cert_check.h"
#include "ed25519.h"
#include "keys.h"
#include "recording.h"
#include "results_table.h"
#include "sha256.h"
#include "tarnwick.h"

namespace {

// Printed by main when no command matches; its commands and argument counts have to stay in step
// with the tests there.
constexpr const char* kUsage =
    "usage: tnkey new-root ROOT_FILE | new-signer ROOT_FILE CERTKEY_FILE | endorse ROOT_FILE PUBLIC_HEX | "
    "verify CERT_FILE ROOT_PUBLIC_HEX [RESULTS_FILE] | demo-certificate OUT_FILE";

// Carries a complete message for the user; main puts "tnkey: " in front and exits with 1.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Relies on the GNU strerror_r, which returns the text and may leave buf unused; the POSIX form
// returns an int. The returned string is a copy, so buf may go out of scope.
std::string errno_text(int err) {
  char buf[256];
  return strerror_r(err, buf, sizeof buf);
}

// The whole file, at most limit bytes. The caller wipes it when it holds a secret.
std::string read_file(const std::string& path, std::size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Failure("cannot read " + path + ": " + errno_text(errno));
  std::string out;
  // Root files are read with a limit of 4096, so their bytes fit this reservation: append never
  // reallocates and leaves no copy of a secret in freed memory.
  out.reserve(4096);
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal may interrupt the read before any byte arrives; that is a retry, not an error.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close may change errno.
      int err = errno;
      ::close(fd);
      throw Failure("cannot read " + path + ": " + errno_text(err));
    }
    if (n == 0) break;
    // Tested before appending, so out never exceeds the limit: with 4096, a file of 4096 bytes
    // passes and one of 4097 throws.
    if (out.size() + static_cast<std::size_t>(n) > limit) {
      ::close(fd);
      OPENSSL_cleanse(buf, sizeof buf);
      throw Failure(path + " is too large");
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  // The stack buffer still holds file bytes, possibly a secret, after out has its copy.
  OPENSSL_cleanse(buf, sizeof buf);
  ::close(fd);
  return out;
}

// Makes the missing folders of a path (mode 0700).
void make_parents(const std::string& path) {
  // The search starts at 1 to skip a leading slash, and the last component is left for the file
  // itself: "/a/b/c" makes "/a" and "/a/b".
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    std::string dir = path.substr(0, at);
    // EEXIST is the normal case for folders already there. If the name belongs to something other
    // than a folder, the next mkdir or the open of the file reports it.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      throw Failure("cannot create " + dir + ": " + errno_text(errno));
    }
  }
}

// Writes a new file; an existing one is never replaced.
void write_new_file(const std::string& path, const std::string& text, mode_t mode) {
  make_parents(path);
  // O_EXCL makes the existence test and the creation one step, so a file that appears in between
  // is not overwritten.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0 && errno == EEXIST) throw Failure(path + " exists already; tnkey never overwrites a file");
  if (fd < 0) throw Failure("cannot create " + path + ": " + errno_text(errno));
  std::size_t done = 0;
  while (done < text.size()) {
    // write may take fewer bytes than asked; done keeps the position and the loop sends the rest.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      throw Failure("cannot write " + path + ": " + errno_text(err));
    }
    done += static_cast<std::size_t>(n);
  }
  // The umask can remove bits from the mode given to open, so fchmod sets it exactly. close is
  // checked because some file systems report a failed write only there.
  if (::fchmod(fd, mode) != 0 || ::close(fd) != 0)
    throw Failure("cannot write " + path + ": " + errno_text(errno));
}

// Wipes a string that held a secret.
struct WipeString {
  // Held by reference: declare the wiper after its string, so that it is destroyed first, while
  // the bytes still exist. It covers the string's size at that moment, so the string should not be
  // reassigned or shrunk in between.
  std::string& s;
  ~WipeString() { OPENSSL_cleanse(s.data(), s.size()); }
};

// Shared by new_signer and endorse. The wiper clears the text on return and also when parsing
// fails and the Failure unwinds.
tn::testing::RootKey read_root(const std::string& path) {
  std::string text = read_file(path, 4096);
  WipeString wipe{text};
  tn::testing::RootKey root;
  std::string reason;
  if (!tn::testing::parse_root_text(text, root, reason)) throw Failure(path + ": " + reason);
  return root;
}

int new_root(const std::string& root_file) {
  tn::testing::RootKey root = tn::testing::make_root();
  std::string text = root.text();
  WipeString wipe{text};
  // Written before the public key is printed, so a printed key means its file was stored. Mode
  // 0600 keeps the secret to its owner.
  write_new_file(root_file, text, 0600);
  std::printf("%s\n", root.public_hex().c_str());
  return 0;
}

int new_signer(const std::string& root_file, const std::string& certkey_file) {
  tn::testing::RootKey root = read_root(root_file);
  tn::testing::SignerKey key = tn::testing::make_signer(root);
  std::string text = key.certkey_text();
  WipeString wipe{text};
  write_new_file(certkey_file, text, 0600);
  std::printf("%s\n", key.public_hex().c_str());
  return 0;
}

// Prints the endorsement and writes no file. A false result means bad hex only; a signing failure
// arrives as an exception.
int endorse(const std::string& root_file, const std::string& public_hex) {
  tn::testing::RootKey root = read_root(root_file);
  std::string endorsement;
  if (!tn::testing::endorse(root, public_hex, endorsement)) {
    throw Failure("the public key must be 64 lowercase hex digits");
  }
  std::printf("%s\n", endorsement.c_str());
  return 0;
}

// The certificate's own members: the body its signature covers when it has a signature member, else the
// whole text. Nesting beyond the verification rule's depth is refused.
nlohmann::json certificate_body(const std::string& text) {
  std::string body;
  // Binds to one of two strings without copying, so body must live as long as read does.
  const std::string& read = tn::cert::signed_body_of(text, body) ? body : text;
  const auto depth = [](int d, nlohmann::json::parse_event_t, nlohmann::json&) {
    // Throwing from the callback stops the parse at the first level that is too deep, before
    // deeper values are built.
    if (d > tn::cert::kMaxJsonDepth)
      throw Failure("the certificate nests deeper than " + std::to_string(tn::cert::kMaxJsonDepth) +
                    " levels");
    return true;
  };
  // The last argument turns parse exceptions off: malformed text gives a discarded value, which is
  // not an object and so becomes an empty one. Callers can look up members without checking for
  // that.
  nlohmann::json j = nlohmann::json::parse(read, depth, false);
  return j.is_object() ? j : nlohmann::json::object();
}

// A missing member and one that is not a string both read as empty text, which verify prints as a
// blank.
std::string member_text(const nlohmann::json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The input and result digests folded again from the call list, as the recording folds them: true when
// both equal the certificate's own.
bool digests_agree(const nlohmann::json& body) {
  // Two separate hashes run over the calls in list order, one for the inputs and one for the
  // outputs. What is hashed is the hex text of each digest, not its decoded bytes, so the order of
  // calls and arrays matters.
  tn::Sha256 in, out;
  const auto calls = body.find("calls");
  if (calls == body.end() || !calls->is_array()) return false;
  for (const nlohmann::json& call : *calls) {
    if (!call.is_object()) return false;
    for (const bool output : {false, true}) {
      const auto list = call.find(output ? "outputs" : "inputs");
      if (list == call.end() || !list->is_array()) return false;
      for (const nlohmann::json& a : *list) {
        // An entry without a text digest adds no bytes to the hash.
        const std::string digest = a.is_object() ? member_text(a, "sha256") : std::string();
        (output ? out : in).update(digest.data(), digest.size());
      }
    }
  }
  return in.final_hex() == member_text(body, "input_digest") &&
         out.final_hex() == member_text(body, "result_digest");
}

// These words are part of the printed report, one for each recorded array.
const char* result_word(tn::keytool::ArrayCheck::Result r) {
  using R = tn::keytool::ArrayCheck::Result;
  return r == R::match ? "match" : r == R::missing ? "not in the file" : "differs";
}

// Prints the verdict, the certificate's digest and call count, and with a results file one line per
// recorded array; fails (exit 1) unless the signature, the endorsement, the call list and every array hold.
int verify(const std::string& cert_file, const std::string& root_hex, const std::string* results_file) {
  uint8_t root[32];
  if (!tn::cert::hex_decode(root_hex, root, 32))
    throw Failure("the root public key must be 64 lowercase hex digits");
  // One byte more than the limit is let through, so a text just over it still reaches
  // verify_certificate for a verdict; anything longer fails here.
  std::string text = read_file(cert_file, tn::cert::kMaxCertificateBytes + 1);
  tn::cert::Verdict v = tn::cert::verify_certificate(text, root);
  std::string unused;
  // Tells a certificate without a signature, printed as "none", from one whose signature does not
  // verify, printed as "fail".
  const bool has_signature = tn::cert::signed_body_of(text, unused);
  const nlohmann::json body = certificate_body(text);
  // contains must come first: operator[] on a const json object requires the key to exist. A null
  // pointer is printed as 0 calls.
  const nlohmann::json* calls = body.contains("calls") && body["calls"].is_array() ? &body["calls"] : nullptr;
  const bool agree = digests_agree(body);
  std::printf(
      "signature: %s\nendorsement: %s\nsigner_key: %s\nresult_digest: %s%s\nrecorded_calls: %zu\n"
      "call_digests: %s\n",
      v.signature_valid ? "pass"
      : has_signature   ? "fail"
                        : "none",
      v.key_endorsed ? "pass" : "fail", v.signer_key.c_str(), member_text(body, "result_digest").c_str(),
      v.signature_valid ? "" : " (not covered by a valid signature)", calls ? calls->size() : std::size_t{0},
      agree ? "match" : "differ");
  // A results mismatch is kept here instead of thrown, so the whole report is printed first.
  std::string failure;
  if (results_file != nullptr) {
    const tn::keytool::ResultsTable table = tn::keytool::ResultsTable::read(*results_file);
    const tn::keytool::BookCheck check = tn::keytool::checkBookArrays(body, table);
    std::printf("results_file: %s (%zu rows)\n", results_file->c_str(), table.rows());
    std::size_t bad = 0;
    for (const tn::keytool::ArrayCheck& a : check.arrays) {
      std::printf("array: call %lld %s %s %s: %s%s%s\n", static_cast<long long>(a.seq), a.function.c_str(),
                  a.output ? "output" : "input", a.array.c_str(), result_word(a.result),
                  a.detail.empty() ? "" : ", ", a.detail.c_str());
      // Missing arrays count as bad along with differing ones.
      bad += a.result == tn::keytool::ArrayCheck::Result::match ? 0 : 1;
    }
    for (const std::string& c : check.unchecked)
      std::printf("array: call %s: not a call of a desk book run\n", c.c_str());
    std::printf("results: %s\n", check.allMatch() ? "match" : "differ");
    // Unchecked calls count on both sides: 10 arrays of which 2 do not match, plus 1 unchecked
    // call, give "3 of 11".
    if (!check.allMatch())
      failure = check.arrays.empty() ? "the certificate records no call of a desk book run"
                                     : std::to_string(bad + check.unchecked.size()) + " of " +
                                           std::to_string(check.arrays.size() + check.unchecked.size()) +
                                           " recorded arrays do not match " + *results_file;
  }
  // Flushed so that the report comes before the error line when both streams go to the same place.
  std::fflush(stdout);
  // The order sets which reason is shown when several checks fail: the signature and endorsement
  // verdict, then the call list, then the results file.
  if (v.status != 0) throw Failure("cert_verify: " + v.reason);
  if (!agree) throw Failure("the call list does not fold to the certificate's input and result digests");
  if (!failure.empty()) throw Failure(failure);
  return 0;
}

int demo_certificate(const std::string& out_file) {
  // Opens this thread's recording; the record_call lines below add to it until tn_cert_end closes
  // it.
  if (tn_cert_begin("tnkey demo certificate") != 0) throw Failure(tn_last_error());
  const double price[] = {10.45, 5.57, 2.13}, spot[] = {100, 100, 100}, strike[] = {100, 110, 120};
  const double sigma[] = {0.2, 0.21, 0.22};
  const int32_t is_call[] = {1, 1, 1};
  // Twenty values for each of the 3 rows, the 60 that greeks_out declares. All the numbers are
  // fixed samples; no pricing function runs.
  std::vector<double> greeks(3 * 20, 0.5);
  // Each entry sets either the double pointer or the int32 pointer and leaves the other null,
  // followed by the element count.
  const tn::RecordedArray iv_in[] = {{"price", price, nullptr, 3},
                                     {"S", spot, nullptr, 3},
                                     {"K", strike, nullptr, 3},
                                     {"is_call", nullptr, is_call, 3}};
  const tn::RecordedArray iv_out[] = {{"sigma", sigma, nullptr, 3}};
  tn::record_call("demo_iv", 3, iv_in, "", iv_out, "scalar");
  const tn::RecordedArray greeks_in[] = {{"S", spot, nullptr, 3},
                                         {"K", strike, nullptr, 3},
                                         {"sigma", sigma, nullptr, 3},
                                         {"is_call", nullptr, is_call, 3}};
  const tn::RecordedArray greeks_out[] = {{"greeks", greeks.data(), nullptr, 60}};
  tn::record_call("demo_greeks", 3, greeks_in, "\"set\":\"named\"", greeks_out, "scalar");
  const char* text = nullptr;
  if (tn_cert_end(&text) != 0) throw Failure(tn_last_error());
  // The text belongs to the library and lasts only until this thread's next begin, end or abort,
  // so it is written out at once. It holds no secret, hence mode 0644.
  write_new_file(out_file, text, 0644);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Owns the arguments for the whole run, so the pointer to a[3] given to verify stays valid.
  std::vector<std::string> a(argv + 1, argv + argc);
  try {
    // Name and argument count must both match. A known command with the wrong count falls through
    // to the usage text and exits with 1, as a caught exception does.
    if (a.size() == 2 && a[0] == "new-root") return new_root(a[1]);
    if (a.size() == 3 && a[0] == "new-signer") return new_signer(a[1], a[2]);
    if (a.size() == 3 && a[0] == "endorse") return endorse(a[1], a[2]);
    if ((a.size() == 3 || a.size() == 4) && a[0] == "verify")
      return verify(a[1], a[2], a.size() == 4 ? &a[3] : nullptr);
    if (a.size() == 2 && a[0] == "demo-certificate") return demo_certificate(a[1]);
    std::fprintf(stderr, "%s\n", kUsage);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tnkey: %s\n", e.what());
  }
  return 1;
}
