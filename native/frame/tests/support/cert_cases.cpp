/*
 * Builds certificate texts as strings, signs them with real Ed25519 keys and pairs each with the
 * verdict expected from a verifier. An unsigned prefix is assembled first, then signed over the
 * prefix plus a closing brace, and the signature is spliced in before that brace. The refused
 * cases either damage the finished text, so the signature or the layout is wrong, or damage the
 * prefix before signing, so that the signature holds and another check has to refuse it.
 */
#include "cert_cases.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "ed25519.h"

namespace tn::testing {
namespace {

constexpr std::string_view kDigestA = "3f1c0a9e0b7d4c6a8e2f5b1d9c7a3e6f0d4b8a2c6e1f5d9b3a7c0e4f8b2d6a1c";
constexpr std::string_view kDigestB = "b5e9d3a7f1c5e9b3d7a1f5c9e3b7d1a5f9c3e7b1d5a9f3c7e1b5d9a3f7c1e5b9";

// Adds the group order L to the S half of a signature (little-endian), giving a non-canonical S.
std::string add_order_to_s(std::string_view sig_hex) {
  // L is stored least significant byte first, the same order as S, so the addition can run from
  // index 0 upwards.
  static constexpr uint8_t kL[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                     0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
  // Handles digits and lowercase letters; an uppercase digit would give a wrong value.
  auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(sig_hex);
  unsigned carry = 0;
  // Byte-wise addition with carry: 0xff + 0xed = 0x1ec writes "ec" and carries 1. A canonical S is
  // below L, so the sum is below 2L, fits in 32 bytes and leaves no carry at the end.
  for (int i = 0; i < 32; ++i) {
    // The first 64 digits are R; S starts at digit 64, two digits per byte.
    std::size_t at = 64 + 2 * static_cast<std::size_t>(i);
    unsigned byte = static_cast<unsigned>(nibble(out[at]) << 4 | nibble(out[at + 1]));
    unsigned sum = byte + kL[i] + carry;
    carry = sum >> 8;
    out[at] = digits[(sum >> 4) & 15];
    out[at + 1] = digits[sum & 15];
  }
  return out;
}

std::string nested_lists(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

}  // namespace

std::string certificate_prefix(const SignerKey* signer, std::string_view label_json,
                               std::string_view extra_members) {
  // The one call carries kDigestA for its input and kDigestB for its output, and the certificate's
  // input_digest and result_digest below repeat the same two values.
  std::string calls =
      "{\"seq\":0,\"function\":\"iv_european_spot\",\"n\":2,\"params\":{},\"path\":\"scalar\",\"inputs\":[{"
      "\"name\":"
      "\"price\",\"type\":\"f64\",\"len\":2,\"sha256\":\"" +
      std::string(kDigestA) +
      "\"}],\"outputs\":[{\"name\":\"sigma\",\"type\":\"f64\",\"len\":2,\"sha256\":\"" +
      std::string(kDigestB) + "\",\"blocks\":[\"" + std::string(kDigestB) + "\"]}]}";
  std::string text = "{\"format\":\"tarnwick-certificate-1\",\"label\":\"";
  // Inserted raw between the quotes, which lets callers pass escaped quotes or an invalid byte
  // straight into the signed text.
  text += label_json;
  text +=
      "\",\"created\":\"2025-03-14T09:26:53Z\",\"engine\":{\"version\":\"0.1.0\",\"build\":\"abc1234\","
      "\"abi\":1},"
      "\"machine\":{\"os\":\"linux\",\"arch\":\"x86_64\",\"cpu_path\":\"neon2x2\",\"threads\":8},\"paths\":["
      "\"scalar\"],"
      "\"calls\":[";
  text += calls;
  text += "],\"input_digest\":\"";
  text += kDigestA;
  text += "\",\"result_digest\":\"";
  text += kDigestB;
  text += '"';
  text += extra_members;
  text += ",\"signer\":{\"key\":\"";
  // With no signer both members stay present but empty, so the object keeps its shape.
  if (signer != nullptr) text += signer->public_hex();
  text += "\",\"endorsement\":\"";
  if (signer != nullptr) text += signer->endorsement_hex();
  text += "\"}";
  return text;
}

std::string sign_prefix(const SignerKey& signer, std::string_view prefix) {
  // The signed bytes are the object as it would read without its signature member. A verifier has
  // to cut the signature out and put the brace back to get the same bytes.
  std::string body(prefix);
  body += '}';
  return std::string(prefix) + ",\"signature\":\"" + sign_hex(signer.secret, body) + "\"}";
}

std::vector<CertCase> cert_cases(const RootKey& root, const SignerKey& signer) {
  char message[cert::kEndorsementMessageBytes];
  cert::endorsement_message(signer.public_key.data(), message);
  // Every expected verdict rests on this endorsement. A mismatched root and signer stop here with
  // an exception instead of showing up later as many wrong verdicts.
  if (cert::ed25519_verify(root.public_key.data(), message, sizeof message, signer.endorsement.data()) !=
      cert::Check::valid) {
    throw std::logic_error("cert_cases: the signer is not endorsed by the root");
  }
  const std::string prefix = certificate_prefix(&signer);
  const std::string valid = sign_prefix(signer, prefix);
  // The text ends in 128 digits, a quote and a brace, so the signature starts 130 characters from
  // the end.
  const std::string sig = valid.substr(valid.size() - 130, 128);
  const std::string head = valid.substr(0, valid.size() - 130);  // up to and including the opening quote
  // Shorthand for refusals with status -2, where both flags are expected false even if the
  // signature over the text would hold.
  auto refused = [](std::string name, std::string text, std::string reason) {
    return CertCase{std::move(name), std::move(text), -2, false, false, std::move(reason)};
  };
  // Cuts the signer member off the prefix, puts the given one in its place and signs again, so
  // that a malformed signer is what the verifier objects to and not a broken signature.
  auto with_signer = [&](std::string_view signer_member) {
    std::string p = prefix.substr(0, prefix.rfind(",\"signer\":"));
    return sign_prefix(signer, p + std::string(signer_member));
  };

  std::vector<CertCase> cases;
  cases.push_back({"valid", valid, 0, true, true, ""});
  cases.push_back({"valid with a trailing newline and blanks", valid + "\n  \t\r\n", 0, true, true, ""});

  std::string changed = valid;
  // 17 is the length of "result_digest":" with its quotes and colon, so the index lands on the
  // first digit of the digest. The digit is swapped for another valid one (here b becomes 0),
  // which keeps the JSON well formed and leaves the signature as the thing that fails.
  std::size_t digest_at = changed.find("\"result_digest\":\"") + 17;
  changed[digest_at] = changed[digest_at] == '0' ? '1' : '0';
  cases.push_back(refused("one body byte changed", changed, "signature does not match the certificate body"));

  cases.push_back(
      refused("member appended after the signature",
              valid.substr(0, valid.size() - 1) + ",\"result_digest\":\"" + std::string(kDigestA) + "\"}",
              "text after the signature"));
  cases.push_back(refused("127 signature digits", head + sig.substr(1) + "\"}",
                          "signature must be 128 lowercase hexadecimal digits"));
  cases.push_back(refused("129 signature digits", head + sig + "0\"}",
                          "signature must be 128 lowercase hexadecimal digits"));
  // The value is the same in uppercase, but the format takes one spelling of a signature.
  std::string upper = sig;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  cases.push_back(refused("uppercase signature digits", head + upper + "\"}",
                          "signature must be 128 lowercase hexadecimal digits"));
  cases.push_back(
      refused("unsigned certificate", certificate_prefix(nullptr) + "}", "no signature in this certificate"));
  cases.push_back(refused("unclosed object", valid.substr(0, valid.size() - 1), "not a JSON object"));

  // The stranger's signature is genuine and its endorsement comes from a different root, so this
  // row expects status -1 with signature_valid true and key_endorsed false.
  RootKey other_root = make_root();
  SignerKey stranger = make_signer(other_root);
  cases.push_back({"signed by a key endorsed by another root",
                   sign_prefix(stranger, certificate_prefix(&stranger)), -1, true, false,
                   "signing key not endorsed by the certificate root"});
  cases.push_back(refused(
      "signer is a list",
      with_signer(",\"signer\":[\"" + signer.public_hex() + "\",\"" + signer.endorsement_hex() + "\"]"),
      "signer is not an object"));
  cases.push_back(refused("signer key of 63 digits",
                          with_signer(",\"signer\":{\"key\":\"" + signer.public_hex().substr(1) +
                                      "\",\"endorsement\":\"" + signer.endorsement_hex() + "\"}"),
                          "bad signer key"));
  cases.push_back(refused("endorsement of 127 digits",
                          with_signer(",\"signer\":{\"key\":\"" + signer.public_hex() +
                                      "\",\"endorsement\":\"" + signer.endorsement_hex().substr(1) + "\"}"),
                          "bad endorsement"));
  // The second result_digest is in the text before signing, so the signature covers it and the
  // duplicate check has to refuse it.
  cases.push_back(
      refused("duplicate result_digest in a signed body",
              sign_prefix(signer, certificate_prefix(&signer, "Tarnwick job 1: sample",
                                                     ",\"result_digest\":\"" + std::string(kDigestA) + "\"")),
              "duplicate member in the certificate"));
  cases.push_back(refused("not JSON", "certificate of job 7" + std::string(",\"signature\":\"") + sig + "\"}",
                          "not a JSON object"));
  // The bracket after the closing brace is met as trailing text, hence this reason and not the
  // JSON one.
  cases.push_back(refused("a JSON list", "[" + valid + "]", "text after the signature"));
  // Far past the depth limit; a verifier that recursed without a bound could exhaust its stack
  // here.
  cases.push_back(
      refused("10000 nested lists in a signed body",
              sign_prefix(signer, certificate_prefix(&signer, "deep", ",\"deep\":" + nested_lists(10000))),
              "not a JSON object"));
  // The top-level object counts as one level.
  cases.push_back({"nesting 64 deep",
                   sign_prefix(signer, certificate_prefix(&signer, "deep", ",\"deep\":" + nested_lists(63))),
                   0, true, true, ""});
  cases.push_back(
      refused("nesting 65 deep",
              sign_prefix(signer, certificate_prefix(&signer, "deep", ",\"deep\":" + nested_lists(64))),
              "not a JSON object"));
  // The byte 0xff cannot occur in UTF-8. It is signed as it stands, so the encoding check is what
  // refuses it.
  cases.push_back(refused("invalid UTF-8 in a signed body",
                          sign_prefix(signer, certificate_prefix(&signer, "Tarnwick job 3: \xff")),
                          "not a JSON object"));
  // In the text the label's quotes are preceded by backslashes. A search for the signature marker
  // must not stop there, or it would cut the body in the wrong place.
  cases.push_back(
      {"signature marker inside the label",
       sign_prefix(signer, certificate_prefix(&signer, "Tarnwick job 2: x,\\\"signature\\\":\\\"y")), 0, true,
       true, ""});
  // Adding L leaves the point S times the base point unchanged, as the base point has order L. The
  // verification equation alone would still hold, so the verifier must check that S is below L.
  cases.push_back(refused("signature with L added to S", head + add_order_to_s(sig) + "\"}",
                          "signature does not match the certificate body"));
  return cases;
}

}  // namespace tn::testing
