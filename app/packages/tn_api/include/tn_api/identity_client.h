// The client of the identity service: password sign-in with a time-based second factor, enrolment of an
// authenticator app, token renewal, sign-up with e-mail confirmation, password reset, passkeys and the
// revocation at sign-out. The whole wire protocol lives in identity_client.cpp. Tokens are opaque texts,
// never parsed, logged or shown; passwords and codes are held only for the request that carries them.
// Lives on the UI thread; its futures complete there.
#pragma once

#include <QFuture>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "tn_core/json.h"
#include "tn_core/time.h"

namespace tn {

struct Tokens {
  std::string idToken, accessToken, refreshToken;
  Time expiresAt{};
};

// A sign-in waiting for its second factor; in memory only.
struct Challenge {
  enum Kind { totp, totpSetup } kind = totp;
  std::string id;
  std::string email;
};

struct TotpEnrolment {
  std::string secret, challengeId, email;
  std::string keyUri() const;
  ~TotpEnrolment();  // overwrites the secret
};

// what(): the text the screens show.
class AuthException : public std::runtime_error {
 public:
  AuthException(std::string code, int status, std::string text)
      : std::runtime_error(text), code_(std::move(code)), status_(status) {}
  const std::string& code() const { return code_; }
  int status() const { return status_; }

 private:
  std::string code_;
  int status_;
};

struct CognitoConfig {
  QUrl identityUrl;  // https; http only for a loopback host
  std::chrono::milliseconds timeout{30000};
  qint64 replyLimit = 1 << 20;
};

class Cognito : public QObject {
 public:
  explicit Cognito(CognitoConfig config, QObject* parent = nullptr);
  ~Cognito() override;

  // Where the operations that act for the signed-in user get the access token (renewed when needed).
  void setAccessTokenSource(std::function<QFuture<std::optional<std::string>>()> source);
  // Called when a token-bearing operation or a renewal is refused as not authorised.
  void setSessionRejected(std::function<void()> handler);

  QFuture<Challenge> signIn(std::string email, std::string password);
  QFuture<Tokens> answerTotp(const Challenge& challenge, std::string code);
  QFuture<TotpEnrolment> beginTotpEnrolment(const Challenge& challenge);
  QFuture<Tokens> completeTotpEnrolment(const TotpEnrolment& enrolment, std::string code);
  // A reply without a new refresh token keeps the one given.
  QFuture<Tokens> refresh(const std::string& refreshToken);
  QFuture<std::string> signUp(std::string email,
                              std::string password);  // the masked address the code went to
  QFuture<void> confirmSignUp(std::string email, std::string code);
  QFuture<std::string> resendSignUpCode(std::string email);
  // The masked address, or the address typed: an unknown account is never told apart.
  QFuture<std::string> beginPasswordReset(std::string email);
  QFuture<void> completePasswordReset(std::string email, std::string code, std::string newPassword);
  QFuture<void> revoke(const std::string& refreshToken,
                       std::chrono::milliseconds limit = std::chrono::seconds(5));
  QFuture<Json> listPasskeys();  // the "Credentials" objects; other entries dropped
  QFuture<void> deletePasskey(std::string credentialId);

  const CognitoConfig& config() const { return config_; }

 private:
  struct Request;
  QFuture<Json> post(const char* operation, Json body, std::optional<std::string> bearer = std::nullopt,
                     std::optional<std::chrono::milliseconds> limit = std::nullopt);
  QFuture<Json> postForUser(const char* operation, Json body);

  CognitoConfig config_;
  QNetworkAccessManager* net_;
  std::function<QFuture<std::optional<std::string>>()> accessToken_;
  std::function<void()> sessionRejected_;
};

}  // namespace tn
