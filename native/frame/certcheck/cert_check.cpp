/*
 * Decides whether a certificate text was signed by the key it names and whether the given root
 * endorsed that key. The text is first treated as plain bytes: the last signature member is cut
 * off and a closing brace added, which gives the signed body. That same body is then parsed by
 * StrictReader and checked against the signature, so what is read is what was signed. The
 * endorsement comes last, and the first step that fails sets the status and reason of the Verdict.
 * Calls share no state.
 */
#include "cert_check.h"

#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "ed25519.h"

namespace tn::cert {
namespace {

using json = nlohmann::json;

// Steps before parsing: the size limit, trailing blanks, and the one signature member that must end the text.
// On success body_len is the length of the text before the member and sig_hex its 128 digits.
bool locate_signature(std::string_view text, std::size_t& body_len, std::string_view& sig_hex,
                      const char*& reason) noexcept {
  if (text.size() > kMaxCertificateBytes) {
    reason = "certificate too large";
    return false;
  }
  // Blanks after the object are not signed and are ignored, so a file may end in a newline.
  std::size_t end = text.size();
  while (end > 0 &&
         (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r' || text[end - 1] == '\n')) {
    --end;
  }
  text = text.substr(0, end);
  // The signature is appended last, so the last marker counts. An earlier signature member stays
  // in the body and is covered by the signature.
  std::size_t at = text.rfind(kSignatureMarker);
  if (at == std::string_view::npos) {
    reason = "no signature in this certificate";
    return false;
  }
  std::string_view tail = text.substr(at + kSignatureMarker.size());
  std::size_t digits = 0;
  // Counting may reach 129, which is enough to tell a run that is too long from one of exactly 128
  // digits without scanning all of it.
  while (digits < tail.size() && digits <= 128 &&
         ((tail[digits] >= '0' && tail[digits] <= '9') || (tail[digits] >= 'a' && tail[digits] <= 'f'))) {
    ++digits;
  }
  // The size test must come before tail[128], since a text may end right after the digits.
  if (digits != 128 || tail.size() < 129 || tail[128] != '"') {
    reason = "signature must be 128 lowercase hexadecimal digits";
    return false;
  }
  std::string_view rest = tail.substr(129);
  if (rest.empty()) {
    reason = "not a JSON object";  // the object is never closed
    return false;
  }
  // Nothing but the brace may follow, not even a blank between the quote and the brace.
  if (rest != "}") {
    reason = "text after the signature";
    return false;
  }
  // For {"a":1,"signature":"..."} the marker is at 6, so the body is the six bytes {"a":1 and the
  // caller adds the brace.
  body_len = at;
  sig_hex = tail.substr(0, 128);
  return true;
}

// A strict reader over the parser's events: one object, at most kMaxJsonDepth deep, no member name twice in
// any object. It keeps the few members the check needs.
class StrictReader final : public nlohmann::json_sax<json> {
 public:
  enum class Signer { missing, object, other };

  // The parser only reports failure; this flag lets verify_certificate name a repeated member as
  // the cause.
  bool duplicate = false;
  Signer signer = Signer::missing;
  bool result_digest_is_text = false;
  std::string result_digest;
  bool signer_key_is_text = false, endorsement_is_text = false;
  std::string signer_key, endorsement;

  // Handlers return false to stop the parse, which makes sax_parse return false as well.
  bool null() override { return value(nullptr, false); }
  bool boolean(bool) override { return value(nullptr, false); }
  bool number_integer(number_integer_t) override { return value(nullptr, false); }
  bool number_unsigned(number_unsigned_t) override { return value(nullptr, false); }
  bool number_float(number_float_t, const string_t&) override { return value(nullptr, false); }
  bool string(string_t& s) override { return value(&s, false); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  // Names arrive with their escapes resolved, so two spellings of one name count as duplicates.
  // Without this check, readers could disagree on which of the two values holds.
  bool key(string_t& k) override {
    Frame& f = stack_.back();
    if (!f.names.insert(k).second) {
      duplicate = true;
      return false;
    }
    // The name stays until the next key, so the value that follows, container or not, can be
    // matched to its member.
    f.current = k;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  struct Frame {
    bool object;
    std::set<std::string> names;
    std::string current;
  };
  std::vector<Frame> stack_;

  // The container is first reported as a value of its parent, while the parent is still on top of
  // the stack; pushing first would file it under itself. The 64th nested level is accepted and the
  // 65th refused.
  bool open(bool object) {
    if (!value(nullptr, object)) return false;
    if (stack_.size() >= static_cast<std::size_t>(kMaxJsonDepth)) return false;
    stack_.push_back(Frame{object, {}, {}});
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }
  // A value (a container start included) in the innermost container.
  bool value(const std::string* text, bool object) {
    if (stack_.empty()) return object;  // the text must be one object
    // One open frame means a direct member of the certificate object. A signer that is an array or
    // a scalar is noted as other and refused later.
    if (stack_.size() == 1) {
      const std::string& name = stack_[0].current;
      if (name == "signer") signer = object ? Signer::object : Signer::other;
      if (name == "result_digest" && text != nullptr) {
        result_digest_is_text = true;
        result_digest = *text;
      }
    } else if (stack_.size() == 2 && stack_[1].object && stack_[0].current == "signer") {
      // Only direct members of signer count; a key nested one object deeper has three frames and
      // is ignored.
      const std::string& name = stack_[1].current;
      if (name == "key" && text != nullptr) {
        signer_key_is_text = true;
        signer_key = *text;
      }
      if (name == "endorsement" && text != nullptr) {
        endorsement_is_text = true;
        endorsement = *text;
      }
    }
    return true;
  }
};

Verdict refuse(const char* reason) {
  Verdict v;
  v.status = kRefused;
  v.reason = reason;
  return v;
}

// The details object, composed without allocating; the longest is 218 bytes.
constexpr std::size_t kDetailsMax = 256;
// The put helper does not check for the end of buf. The length stays bounded because both strings
// are written only as exactly 64 hex digits, which also need no JSON escaping.
std::size_t compose_details(const Verdict& v, char buf[kDetailsMax]) noexcept {
  std::size_t n = 0;
  auto put = [&](std::string_view s) {
    for (char c : s) buf[n++] = c;
  };
  put("{\"signature_valid\":");
  put(v.signature_valid ? "true" : "false");
  put(",\"key_endorsed_by_root\":");
  put(v.key_endorsed ? "true" : "false");
  put(",\"signer_key\":\"");
  if (is_lower_hex(v.signer_key, 64)) put(v.signer_key);
  put("\",\"result_digest\":\"");
  if (is_lower_hex(v.result_digest, 64)) put(v.result_digest);
  put("\"}");
  return n;
}

}  // namespace

// True means only that the signature member is well formed; nothing is parsed or verified. On
// false, body is unchanged.
bool signed_body_of(std::string_view text, std::string& body) {
  std::size_t body_len = 0;
  std::string_view sig_hex;
  const char* reason = nullptr;
  if (!locate_signature(text, body_len, sig_hex, reason)) return false;
  body.assign(text.substr(0, body_len));
  body += '}';
  return true;
}

Verdict verify_certificate(std::string_view text, const uint8_t root_public_key[32]) {
  std::size_t body_len = 0;
  std::string_view sig_hex;
  const char* reason = nullptr;
  if (!locate_signature(text, body_len, sig_hex, reason)) return refuse(reason);

  std::string body;
  body.reserve(body_len + 1);
  body.assign(text.substr(0, body_len));
  body += '}';

  StrictReader reader;
  bool parsed = false;
  // Trailing text and comments count as errors. Parser exceptions become a refusal, while
  // std::bad_alloc passes on to the caller.
  try {
    parsed = json::sax_parse(body, &reader, json::input_format_t::json, true, false);
  } catch (const json::exception&) {
    parsed = false;
  }
  if (!parsed) return refuse(reader.duplicate ? "duplicate member in the certificate" : "not a JSON object");
  if (reader.signer != StrictReader::Signer::object) return refuse("signer is not an object");
  uint8_t signer_key[32], endorsement[64], signature[64];
  if (!reader.signer_key_is_text || !hex_decode(reader.signer_key, signer_key, 32))
    return refuse("bad signer key");
  if (!reader.endorsement_is_text || !hex_decode(reader.endorsement, endorsement, 64)) {
    return refuse("bad endorsement");
  }
  // The result can be ignored, as locate_signature has already established 128 lowercase digits.
  hex_decode(sig_hex, signature, 64);

  Check sig = ed25519_verify(signer_key, body.data(), body.size(), signature);
  // An error means that the check could not run, so it must not be reported as a bad signature.
  if (sig == Check::error) {
    Verdict v = refuse("out of memory");
    v.status = kNoMemory;
    return v;
  }
  if (sig != Check::valid) return refuse("signature does not match the certificate body");

  Verdict v;
  v.signature_valid = true;
  v.signer_key = reader.signer_key;
  // A missing or malformed digest does not refuse the certificate; the field just stays empty.
  if (reader.result_digest_is_text && is_lower_hex(reader.result_digest, 64))
    v.result_digest = reader.result_digest;

  char message[kEndorsementMessageBytes];
  endorsement_message(signer_key, message);
  Check endorsed = ed25519_verify(root_public_key, message, sizeof message, endorsement);
  if (endorsed == Check::error) {
    v.status = kNoMemory;
    v.reason = "out of memory";
    return v;
  }
  // Here signature_valid stays true and signer_key stays filled, so the details can show a good
  // signature by a key without endorsement.
  if (endorsed != Check::valid) {
    v.status = kNotEndorsed;
    v.reason = "signing key not endorsed by the certificate root";
    return v;
  }
  v.key_endorsed = true;
  v.status = kVerified;
  return v;
}

std::string details_json(const Verdict& v) {
  char buf[kDetailsMax];
  return std::string(buf, compose_details(v, buf));
}

void write_details(const Verdict& v, char* out, int32_t cap) noexcept {
  if (out == nullptr || cap <= 0) return;
  char buf[kDetailsMax];
  std::string_view text(buf, compose_details(v, buf));
  // The NUL needs a byte too: a refused Verdict composes to 89 bytes, so cap 90 holds it and cap
  // 89 gives {}.
  if (static_cast<std::size_t>(cap) < text.size() + 1) text = cap >= 3 ? "{}" : "";
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = text[i];
  out[text.size()] = '\0';
}

}  // namespace tn::cert
