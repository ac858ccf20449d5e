/*
 * Plays a stateful sign-in service on top of HttpDouble: each operation name is a path, and handle
 * answers it from maps of users, challenges, tokens and codes. A password sign-in yields a
 * challenge, a correct one-time code turns the challenge into tokens, and the access token then
 * opens the passkey operations. Expiry and one-time codes are reckoned from the member now, not
 * the system clock. Canned overrides are used up before handle is reached and leave its state
 * untouched.
 */
#include "identity_double.h"

#include <QDateTime>
#include <QRandomGenerator>

#include "totp.h"

namespace tn::testing {

namespace {

// install registers a path for each name here, so a new operation needs an entry as well as a
// branch in handle; otherwise its requests never reach handle.
const char* kOperations[] = {"PasswordSignIn",       "AnswerTotpChallenge",    "BeginTotpEnrolment",
                             "CompleteTotpEnrolment", "RenewTokens",            "RegisterUser",
                             "ConfirmRegistration",  "ResendRegistrationCode", "BeginPasswordReset",
                             "CompletePasswordReset", "RevokeSignIn",           "ListWebAuthnCredentials",
                             "DeleteWebAuthnCredential"};

HttpResponse error(int status, const std::string& code, const std::string& message = "") {
  Json body{{"error", code}};
  if (!message.empty()) body["message"] = message;
  return HttpResponse::json(status, body);
}

HttpResponse ok(Json body = Json::object()) {
  return HttpResponse::json(200, body);
}

// "ab@c" becomes "a***@c". Text without '@', or starting with it, comes back unchanged.
std::string masked(const std::string& email) {
  const std::size_t at = email.find('@');
  if (at == std::string::npos || at == 0) return email;
  return email.substr(0, 1) + "***" + email.substr(at);
}

// A missing key and a value that is not a string both read as "", so handle treats them like an
// empty field and does not throw.
std::string text(const Json& body, const char* key) {
  const Json* v = jFind(body, key);
  return v && v->is_string() ? v->get<std::string>() : "";
}

}  // namespace

IdentityDouble::IdentityDouble() {
  install();
}

IdentityDouble::IdentityDouble(const TlsIdentity& tls) : http_(tls) {
  install();
}

void IdentityDouble::install() {
  // Read once; nothing else in this file moves it on, so tokens do not expire merely because a
  // test runs slowly.
  now = QDateTime::currentSecsSinceEpoch();
  for (const char* op : kOperations) {
    const std::string name = op;
    http_.on("/" + name, [this, name](const HttpRequest& r) {
      // Counted before the override is looked up, so calls also includes requests answered by a
      // canned response.
      ++calls[name];
      if (auto it = overrides_.find(name); it != overrides_.end() && !it->second.empty()) {
        HttpResponse out = it->second.front();
        it->second.erase(it->second.begin());
        return out;
      }
      return handle(name, r);
    });
  }
}

std::string IdentityDouble::randomHex(int digits) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < digits; ++i) out += hex[QRandomGenerator::global()->bounded(16)];
  return out;
}

std::string IdentityDouble::randomBase32(int chars) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string out;
  for (int i = 0; i < chars; ++i) out += alphabet[QRandomGenerator::global()->bounded(32)];
  return out;
}

// Reuses the record if the email is already known: password and sub are replaced, but with
// enrolled false an existing authenticator secret stays.
IdentityUser& IdentityDouble::addUser(const std::string& email, const std::string& password, bool enrolled) {
  IdentityUser& u = users[email];
  u.email = email;
  u.password = password;
  u.sub = "sub-" + randomHex(12);
  u.confirmed = true;
  // 32 base32 characters of 5 bits each make a 20-byte key.
  if (enrolled) u.totpSecret = randomBase32(32);
  return u;
}

void IdentityDouble::overrideNext(const std::string& operation, HttpResponse response) {
  overrides_[operation].push_back(std::move(response));
}

// Gives the code valid at now, or "" for an unknown user or one without an authenticator.
std::string IdentityDouble::codeFor(const std::string& email) const {
  const auto it = users.find(email);
  if (it == users.end() || !it->second.totpSecret) return "";
  return totp(base32Decode(*it->second.totpSecret), now);
}

std::optional<std::string> IdentityDouble::lastEmailedCode(const std::string& email) const {
  for (auto it = emailed.rbegin(); it != emailed.rend(); ++it)
    if (it->first == email) return it->second;
  return std::nullopt;
}

// Accepts ID tokens only, and a token is already expired in the second equal to expiresAt.
std::optional<std::string> IdentityDouble::userOfIdToken(const std::string& token) const {
  const auto it = tokens.find(token);
  if (it == tokens.end() || it->second.kind != 'i' || it->second.expiresAt <= now) return std::nullopt;
  return it->second.email;
}

// Accepts the previous, current and next 30-second step: with now at 1000 it tries 970, 1000 and
// 1030, which lie in steps 32, 33 and 34.
bool IdentityDouble::codeMatches(const std::string& secret, const std::string& code) const {
  const std::string key = base32Decode(secret);
  for (int step = -1; step <= 1; ++step)
    if (totp(key, now + 30 * step) == code) return true;
  return false;
}

// Needs an unexpired access token; an ID or refresh token in the header is refused. HttpDouble
// stores header names in lower case, hence the key, and 7 is the length of "Bearer ".
std::optional<std::string> IdentityDouble::bearerUser(const HttpRequest& r) const {
  const auto h = r.headers.find("authorization");
  if (h == r.headers.end() || h->second.rfind("Bearer ", 0) != 0) return std::nullopt;
  const auto it = tokens.find(h->second.substr(7));
  if (it == tokens.end() || it->second.kind != 'a' || it->second.expiresAt <= now) return std::nullopt;
  return it->second.email;
}

// Adds new tokens without removing the user's earlier ones. The refresh token lasts 30 days
// (2592000 seconds), the other two tokenLifetime.
Json IdentityDouble::issue(const std::string& email, bool withRefresh) {
  Json out = Json::object();
  const auto make = [&](char kind, std::int64_t lifetime) {
    std::string t = "tkn-" + randomHex(32);
    tokens[t] = IssuedToken{email, kind, now + lifetime};
    return t;
  };
  out["id_token"] = make('i', tokenLifetime);
  out["access_token"] = make('a', tokenLifetime);
  if (withRefresh) out["refresh_token"] = make('r', 30LL * 86400);
  out["expires_in"] = tokenLifetime;
  return out;
}

// Built as text so that leading zeros survive. The code is in emailed before onCode runs, but the
// caller stores it as the accepted code only after this returns.
std::string IdentityDouble::sendCode(const std::string& email) {
  std::string code;
  for (int i = 0; i < 6; ++i) code += static_cast<char>('0' + QRandomGenerator::global()->bounded(10));
  emailed.emplace_back(email, code);
  if (onCode) onCode(email, code);
  return code;
}

HttpResponse IdentityDouble::handle(const std::string& op, const HttpRequest& r) {
  const Json body = r.json();
  if (!body.is_object()) return error(400, "bad_request", "The request is not a JSON object.");
  const std::string email = text(body, "email");

  if (op == "PasswordSignIn") {
    auto it = users.find(email);
    // An unknown user and a wrong password give the same answer; the confirmation state shows only
    // after the right password.
    if (it == users.end() || it->second.password != text(body, "password")) return error(400, "bad_credentials");
    if (!it->second.confirmed) return error(400, "not_confirmed");
    const std::string id = "chl-" + randomHex(16);
    // Fixed at sign-in: an account without a secret gets a setup challenge, and only such a
    // challenge may begin enrolment.
    const bool setup = !it->second.totpSecret.has_value();
    challenges_[id] = PendingChallenge{email, setup, now, ""};
    return ok(Json{{"challenge", setup ? "totp_setup" : "totp"}, {"challenge_id", id}});
  }
  if (op == "AnswerTotpChallenge" || op == "BeginTotpEnrolment" || op == "CompleteTotpEnrolment") {
    auto c = challenges_.find(text(body, "challenge_id"));
    // A challenge still works at exactly 180 seconds and is deleted when used at 181 or later.
    if (c == challenges_.end() || now - c->second.createdAt > 180) {
      if (c != challenges_.end()) challenges_.erase(c);
      return error(400, "challenge_expired");
    }
    IdentityUser& u = users[c->second.email];
    if (op == "BeginTotpEnrolment") {
      if (!c->second.setup) return error(400, "bad_request", "This account has an authenticator already.");
      // Held in the challenge, not the account, until a correct code completes the enrolment.
      // Beginning again replaces it, so codes from the earlier secret stop matching.
      c->second.secret = randomBase32(32);
      return ok(Json{{"totp_secret", c->second.secret}, {"challenge_id", c->first}});
    }
    // Empty if enrolment was not begun, or if a setup challenge is answered as a normal one; both
    // give "bad_code". A wrong code leaves the challenge in place for another try.
    const std::string secret = op == "AnswerTotpChallenge" ? u.totpSecret.value_or("") : c->second.secret;
    if (secret.empty() || !codeMatches(secret, text(body, "code"))) return error(400, "bad_code");
    if (op == "CompleteTotpEnrolment") u.totpSecret = secret;
    // Copied because erasing the challenge destroys the string it came from.
    const std::string who = c->second.email;
    challenges_.erase(c);
    return ok(issue(who, true));
  }
  if (op == "RenewTokens") {
    auto it = tokens.find(text(body, "refresh_token"));
    if (it == tokens.end() || it->second.kind != 'r' || it->second.expiresAt <= now)
      return error(400, "not_authorized");
    // No new refresh token is issued; the one presented stays valid until it expires.
    return ok(issue(it->second.email, false));
  }
  if (op == "RegisterUser") {
    if (users.count(email)) return error(400, "user_exists");
    const std::string password = text(body, "password");
    if (password.size() < 8) return error(400, "weak_password", "Use at least 8 characters.");
    IdentityUser& u = addUser(email, password, false);
    // addUser marks accounts as confirmed, so this must come after it.
    u.confirmed = false;
    registrationCodes_[email] = sendCode(email);
    // Called after the code is stored, so a callback can already have the registration confirmed.
    if (onRegistered) onRegistered(email);
    return ok(Json{{"code_sent_to", masked(email)}});
  }
  if (op == "ConfirmRegistration") {
    auto c = registrationCodes_.find(email);
    if (c == registrationCodes_.end() || c->second != text(body, "code")) return error(400, "bad_email_code");
    users[email].confirmed = true;
    registrationCodes_.erase(c);
    return ok();
  }
  if (op == "ResendRegistrationCode") {
    // Works only while a registration is pending; the new code replaces the old one.
    if (!registrationCodes_.count(email)) return error(400, "bad_request", "Nothing to confirm.");
    registrationCodes_[email] = sendCode(email);
    return ok(Json{{"code_sent_to", masked(email)}});
  }
  if (op == "BeginPasswordReset") {
    if (!users.count(email)) return error(400, "user_not_found");
    resetCodes_[email] = sendCode(email);
    return ok(Json{{"code_sent_to", masked(email)}});
  }
  if (op == "CompletePasswordReset") {
    auto c = resetCodes_.find(email);
    if (c == resetCodes_.end() || c->second != text(body, "code")) return error(400, "bad_email_code");
    const std::string password = text(body, "new_password");
    // Refused before the code is erased, so the same code can be sent again with a longer
    // password.
    if (password.size() < 8) return error(400, "weak_password", "Use at least 8 characters.");
    users[email].password = password;
    resetCodes_.erase(c);
    return ok();
  }
  if (op == "RevokeSignIn") {
    auto it = tokens.find(text(body, "refresh_token"));
    if (it != tokens.end() && it->second.kind == 'r') {
      const std::string who = it->second.email;
      // One refresh token signs the user out everywhere, as tokens of all kinds for that email go.
      // An unknown token changes nothing and still gets 200.
      for (auto t = tokens.begin(); t != tokens.end();) t = t->second.email == who ? tokens.erase(t) : std::next(t);
    }
    return ok();
  }
  // The operations below act on the owner of the bearer token, not on an email in the body.
  const std::optional<std::string> user = bearerUser(r);
  if (!user) return error(401, "not_authorized");
  IdentityUser& u = users[*user];
  if (op == "ListWebAuthnCredentials") return ok(Json{{"Credentials", u.passkeys}});
  if (op == "DeleteWebAuthnCredential") {
    // Rebuilds the list without the matching id; an unknown id leaves it as it was and also
    // answers 200.
    Json kept = Json::array();
    for (const Json& p : u.passkeys)
      if (text(p, "CredentialId") != text(body, "CredentialId")) kept.push_back(p);
    u.passkeys = kept;
    return ok();
  }
  return error(404, "unknown_operation");
}

}  // namespace tn::testing
