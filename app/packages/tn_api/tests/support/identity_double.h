// The identity service for tests, on loopback: the sign-in protocol over a user table, with a clock the
// test sets, challenges that expire after 180 s, TOTP checked by RFC 6238 (the steps before and after
// accepted), e-mailed codes kept in a list, tokens "tkn-" + 32 hex digits, passkeys per user, counters and
// per-operation overrides.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "http_double.h"

namespace tn::testing {

struct IdentityUser {
  std::string email, password, sub;
  bool confirmed = true;
  std::optional<std::string> totpSecret;  // base32; none until enrolled
  Json passkeys = Json::array();
};

struct IssuedToken {
  std::string email;
  char kind;  // 'i'd, 'a'ccess, 'r'efresh
  std::int64_t expiresAt;
};

class IdentityDouble {
 public:
  IdentityDouble();
  explicit IdentityDouble(const TlsIdentity& tls);

  HttpDouble& http() { return http_; }
  QUrl url() const { return http_.baseUrl(); }

  std::int64_t now = 0;  // the double's clock, unix seconds (the real time at its start)
  std::int64_t tokenLifetime = 3600;  // expires_in of the tokens it issues
  std::map<std::string, IdentityUser> users;
  std::vector<std::pair<std::string, std::string>> emailed;  // (e-mail, code) in the order sent
  std::map<std::string, int> calls;                          // per operation
  std::map<std::string, IssuedToken> tokens;
  std::function<void(const std::string& email, const std::string& code)> onCode;
  std::function<void(const std::string& email)> onRegistered;

  IdentityUser& addUser(const std::string& email, const std::string& password, bool enrolled = true);
  // The answer of the next call of the operation (then back to the protocol).
  void overrideNext(const std::string& operation, HttpResponse response);
  std::string codeFor(const std::string& email) const;  // the current TOTP code
  std::optional<std::string> lastEmailedCode(const std::string& email) const;
  // The user an id token belongs to, while it is valid.
  std::optional<std::string> userOfIdToken(const std::string& token) const;
  // Tokens for the user as a completed sign-in gives them (id, access, refresh and expires_in).
  Json issue(const std::string& email, bool withRefresh = true);
  static std::string randomHex(int digits);
  static std::string randomBase32(int chars);

 private:
  struct PendingChallenge {
    std::string email;
    bool setup;
    std::int64_t createdAt;
    std::string secret;
  };
  void install();
  HttpResponse handle(const std::string& operation, const HttpRequest& request);
  bool codeMatches(const std::string& secret, const std::string& code) const;
  std::optional<std::string> bearerUser(const HttpRequest& request) const;
  std::string sendCode(const std::string& email);

  HttpDouble http_;
  std::map<std::string, PendingChallenge> challenges_;
  std::map<std::string, std::vector<HttpResponse>> overrides_;
  std::map<std::string, std::string> registrationCodes_, resetCodes_;
};

}  // namespace tn::testing
