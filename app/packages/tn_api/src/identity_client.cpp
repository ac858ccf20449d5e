// The identity service's wire protocol: every operation is POST <identityUrl>/<Operation> with a JSON
// object, answered by status 200 and a JSON object, or by 400 or more and {"error", "message"}. No redirect
// is followed. Replacing the service means replacing this file.
#include "tn_api/identity_client.h"

#include <openssl/crypto.h>

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QTimer>
#include <cmath>

#include "tn_api/api_exception.h"
#include "tn_api/context_future.h"
#include "tn_api/net_text.h"
#include "tn_api/otp_uri.h"

namespace tn {

namespace {

const char kUnreadable[] = "The sign-in service sent an answer Tarnwick cannot read.";
const char kSessionEnded[] = "Your session ended. Sign in again.";

// Stands for an answer that came but cannot be used: too large, not a JSON object, or lacking a
// needed field. Status 0 because the fault is in the content, not in the HTTP status.
AuthException unreadable() {
  return AuthException("unreadable", 0, kUnreadable);
}

// Missing, not a string and empty all fail the same way. The callers run inside then steps, so the
// throw becomes the error of the future they return.
std::string required(const Json& reply, const char* key) {
  const Json* v = jFind(reply, key);
  if (v == nullptr || !v->is_string() || v->get_ref<const std::string&>().empty()) throw unreadable();
  return v->get<std::string>();
}

// expires_in in seconds: anything unusable counts as an hour; at most 10^7 so the sum cannot overflow.
Tokens tokensOf(const Json& reply, std::optional<std::string> keptRefresh = std::nullopt) {
  Tokens t;
  t.idToken = required(reply, "id_token");
  t.accessToken = required(reply, "access_token");
  // Only a renewal passes keptRefresh. Its reply may leave refresh_token out or empty, and then
  // the token already held stays in use; a fresh sign-in must bring one.
  if (keptRefresh) {
    const std::optional<std::string> renewed = jText(reply, "refresh_token");
    t.refreshToken = renewed && !renewed->empty() ? *renewed : *keptRefresh;
  } else {
    t.refreshToken = required(reply, "refresh_token");
  }
  // For example 0 or -5 leaves the 3600 in place, 900 gives fifteen minutes, and 3e8 is cut to
  // 1e7. In microseconds that limit is 1e13, far inside int64_t.
  double seconds = 3600;
  if (const Json* v = jFind(reply, "expires_in")) {
    const std::optional<double> n = numberOf(*v);
    if (n && std::isfinite(*n) && *n > 0) seconds = std::min(*n, 1e7);
  }
  t.expiresAt = systemNow() + std::chrono::microseconds(static_cast<int64_t>(seconds * 1e6));
  return t;
}

// Takes blanks off both ends of a typed or pasted code: " 123456\n" becomes "123456". Blanks
// inside stay, and a string of blanks becomes empty.
std::string trimmed(std::string s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && blank(s.back())) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && blank(s[i])) ++i;
  return s.substr(i);
}

// OPENSSL_cleanse is used because a plain overwrite just before the string is dropped may be
// optimised away. It covers this string's own buffer; a copy held elsewhere needs its own call.
void wipe(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

// The text of a refusal, by the service's error code.
AuthException refusal(const std::string& operation, int status, const Json& reply, bool bearsToken) {
  const std::string code = jTextOr(reply, "error", "");
  const std::string message = readableText(jTextOr(reply, "message", ""));
  static const std::pair<const char*, const char*> texts[] = {
      {"bad_credentials", "The e-mail address or password is not right. Check both and try again."},
      {"bad_code", "That code is not right. Enter the 6-digit code your authenticator app shows now."},
      {"bad_email_code", "That code is not right. Check the code in the e-mail we sent."},
      {"code_expired", "That code has expired. Ask for a new one."},
      {"challenge_expired", "The sign-in took too long. Start again with your e-mail and password."},
      {"user_exists", "An account with this e-mail address exists already. Sign in, or reset your password."},
      {"not_confirmed", "Confirm your e-mail address first: enter the code we sent you."},
      {"too_many_attempts", "Too many attempts. Wait a few minutes, then try again."},
  };
  // The fixed texts apply from 400 up. Another status that is not 200, such as a redirect, goes
  // straight to the service's own message or the last line.
  if (status >= 400) {
    // A lockout says how long it lasts ("Locked for 15 minutes."): that detail is what the user needs.
    if (code == "too_many_attempts" && !message.empty())
      return AuthException(code, status, "Too many attempts. " + message);
    // too_many_attempts gets this far only when the service sent no message, since the test above
    // must come first to keep the lockout time.
    for (const auto& [c, text] : texts)
      if (code == c) return AuthException(code, status, text);
    if (code == "weak_password")
      return AuthException(code, status, message.empty() ? "Choose a stronger password." : "Choose a stronger password. " + message);
    // not_authorized means an ended session only where a session was being used: a call with a
    // bearer token, or RenewTokens, which carries its token in the body. For other operations the
    // service's message is shown.
    if (code == "not_authorized" && (bearsToken || operation == "RenewTokens"))
      return AuthException(code, status, kSessionEnded);
  }
  if (!message.empty()) return AuthException(code, status, message);
  return AuthException(code, status, "The sign-in service refused the request (" + std::to_string(status) + ").");
}

// For a failure found before there is a request to fail: the future is finished when it is
// returned.
template <class T>
QFuture<T> failedWith(const AuthException& e) {
  QPromise<T> promise;
  promise.start();
  promise.setException(std::make_exception_ptr(e));
  promise.finish();
  return promise.future();
}

}  // namespace

std::string TotpEnrolment::keyUri() const {
  return otpKeyUri(email, secret);
}

// Each enrolment cleanses its own copy of the secret when it ends, so a copy should not be kept
// longer than the setup needs it.
TotpEnrolment::~TotpEnrolment() {
  wipe(secret);
}

// The state of one post(), shared by the timer, the read handler and the finished handler. The two
// flags tell the finished handler why a reply was aborted, which the reply's own error does not
// say.
struct Cognito::Request {
  QPromise<Json> promise;
  QByteArray body;
  bool timedOut = false;
  bool tooLarge = false;
  void fail(const AuthException& e) {
    promise.setException(std::make_exception_ptr(e));
    promise.finish();
  }
};

Cognito::Cognito(CognitoConfig config, QObject* parent)
    : QObject(parent), config_(std::move(config)), net_(new QNetworkAccessManager(this)) {}

Cognito::~Cognito() = default;

// Must be set before the passkey calls are used; without a source postForUser fails at once with
// not_authorized.
void Cognito::setAccessTokenSource(std::function<QFuture<std::optional<std::string>>()> source) {
  accessToken_ = std::move(source);
}

// Called when a request with a bearer token is answered not_authorized, before that request's own
// future fails.
void Cognito::setSessionRejected(std::function<void()> handler) {
  sessionRejected_ = std::move(handler);
}

// Sends one operation and returns its future at once. Apart from a refused address, the finished
// handler alone settles the promise, and it does so once on each path. bearer adds the
// authorization header; limit replaces the configured timeout for this call.
QFuture<Json> Cognito::post(const char* operation, Json body, std::optional<std::string> bearer,
                            std::optional<std::chrono::milliseconds> limit) {
  auto r = std::make_shared<Request>();
  r->promise.start();
  QFuture<Json> future = r->promise.future();

  QString base = config_.identityUrl.toString(QUrl::FullyEncoded);
  // One trailing slash is dropped so that a base written with or without it gives a single slash
  // before the operation.
  if (base.endsWith('/')) base.chop(1);
  const QUrl url(base + "/" + operation);
  // Passwords and tokens never travel in the clear off this machine.
  if (!isSafeAddress(url)) {
    r->fail(AuthException("refused", 0, "Could not reach the sign-in service (the sign-in address must use https)."));
    return future;
  }
  QNetworkRequest request(url);
  // With the manual policy a 3xx answer comes back as it is and ends as a refusal, so the body and
  // the bearer token are not sent on to another address.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  // Cookies are neither sent nor stored: what identifies the user travels in the body or the
  // bearer header.
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  if (bearer) request.setRawHeader("authorization", QByteArray::fromStdString("Bearer " + *bearer));
  std::string text = body.dump();
  // Built from a pointer and a size, the QByteArray holds its own deep copy, so text can be wiped
  // before the request is sent.
  QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
  wipe(text);
  QNetworkReply* reply = net_->post(request, bytes);
  OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size()));
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();

  // The timer is a child of the reply and goes away with it, so it cannot fire for a reply that no
  // longer exists. It runs from the start and is not restarted by arriving data: it limits the
  // whole exchange.
  auto* timer = new QTimer(reply);
  timer->setSingleShot(true);
  connect(timer, &QTimer::timeout, reply, [r, reply] {
    // Set before abort(), because abort() makes the reply emit finished and that handler reads the
    // flag. tooLarge below follows the same order.
    r->timedOut = true;
    reply->abort();
  });
  timer->start(limit.value_or(config_.timeout));

  const qint64 replyLimit = config_.replyLimit;
  connect(reply, &QNetworkReply::readyRead, reply, [r, reply, replyLimit] {
    if (r->tooLarge) return;
    // Reads at most one byte past the limit, which is enough to prove an overflow. With a limit of
    // 1000 and 900 bytes held it asks for 101; reaching 1001 means too large, while exactly 1000
    // is accepted.
    r->body += reply->read(replyLimit + 1 - r->body.size());
    if (r->body.size() > replyLimit) {
      r->tooLarge = true;
      r->body.clear();
      reply->abort();
    }
  });
  const std::string op = operation;
  const bool bears = bearer.has_value();
  connect(reply, &QNetworkReply::finished, this, [this, r, reply, url, op, bears, replyLimit, clock] {
    reply->deleteLater();
    const auto elapsed = std::chrono::milliseconds(clock->elapsed());
    // Both flags are tested before the transport error, since an aborted reply also carries a
    // cancelled error and would be reported as a service that could not be reached.
    if (r->tooLarge) return r->fail(unreadable());
    if (r->timedOut) {
      // The 504 is set here to mark a timeout; it did not come from the service.
      logFailedCall("POST", url, 504, elapsed);
      return r->fail(AuthException("timeout", 504, "The sign-in service did not answer in time. Try again."));
    }
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A status can be present although the connection broke during the body, so the error is
    // tested as well. An HTTP refusal such as 401 also sets reply->error(), but with a code that
    // isTransportError does not count.
    if (!statusAttr.isValid() || isTransportError(reply->error())) {
      logFailedCall("POST", url, 0, elapsed);
      return r->fail(AuthException(
          "transport", 0, "Could not reach the sign-in service (" + transportText(reply->errorString(), url) + ")."));
    }
    const int status = statusAttr.toInt();
    // Bytes may still be waiting when finished fires, so the rest is read here under the same
    // limit.
    r->body += reply->read(replyLimit + 1 - r->body.size());
    if (r->body.size() > replyLimit) return r->fail(unreadable());
    std::optional<Json> parsed = parseJsonBounded(std::string_view(r->body.constData(), r->body.size()));
    // The raw bytes can hold tokens; they are cleansed once parsed has its own values, and before
    // clear() lets go of the buffer.
    OPENSSL_cleanse(r->body.data(), static_cast<std::size_t>(r->body.size()));
    r->body.clear();
    if (status != 200) {
      logFailedCall("POST", url, status, elapsed);
      // A body that is not JSON, such as a proxy's error page, counts as an empty object, so the
      // user gets the general text with the status in it.
      const AuthException e = refusal(op, status, parsed ? *parsed : Json::object(), bears);
      // Limited to bearer calls: a refused RenewTokens carries no bearer and reports only through
      // its future.
      if (bears && e.code() == "not_authorized" && sessionRejected_)
        sessionRejected_();
      return r->fail(e);
    }
    if (!parsed || !parsed->is_object()) return r->fail(unreadable());
    r->promise.addResult(std::move(*parsed));
    r->promise.finish();
  });
  return future;
}

// Fetches the access token, then posts with it as bearer. The promise made here joins both steps,
// so a failure to get the token and a failure of the request reach the caller through one future.
QFuture<Json> Cognito::postForUser(const char* operation, Json body) {
  if (!accessToken_) return failedWith<Json>(AuthException("not_authorized", 401, "Sign in again."));
  auto promise = std::make_shared<QPromise<Json>>();
  promise->start();
  // Copied because the lambda runs after this call has returned and should not depend on the
  // caller's pointer.
  const std::string op = operation;
  accessToken_() | tn::then(this, [this, promise, op,
                                   body = std::move(body)](QFuture<std::optional<std::string>> f) {
    const auto fail = [&](const AuthException& e) {
      promise->setException(std::make_exception_ptr(e));
      promise->finish();
    };
    std::optional<std::string> token;
    try {
      token = f.result();
    } catch (const ApiException& e) {
      // Turns the token source's ApiException into an AuthException, so callers have one type to
      // handle. 401 becomes not_authorized, anything else transport, and the status is kept.
      return fail(AuthException(e.status() == 401 ? "not_authorized" : "transport", e.status(), e.message()));
    } catch (const AuthException& e) {
      return fail(e);
    }
    if (!token) return fail(AuthException("not_authorized", 401, "Sign in again."));
    post(op.c_str(), body, token) | tn::then(this, [promise](QFuture<Json> done) {
      try {
        promise->addResult(done.result());
      } catch (...) {
        // Hands on whatever post() failed with unchanged, so its code and status survive.
        promise->setException(std::current_exception());
      }
      promise->finish();
    });
  });
  return promise->future();
}

// A right password does not yield tokens yet, only a challenge: answer it with answerTotp, or for
// totpSetup with beginTotpEnrolment and then completeTotpEnrolment.
QFuture<Challenge> Cognito::signIn(std::string email, std::string password) {
  Json body{{"email", email}, {"password", password}};
  // The body has its own copy by now; this clears the one held by the parameter.
  wipe(password);
  return post("PasswordSignIn", std::move(body)) | tn::then(this, [email](QFuture<Json> f) {
           const Json reply = f.result();
           const std::string kind = required(reply, "challenge");
           Challenge c;
           if (kind == "totp") {
             c.kind = Challenge::totp;
           } else if (kind == "totp_setup") {
             c.kind = Challenge::totpSetup;
           } else {
             // An unknown kind is an error, since the caller would have no step to go on with.
             throw unreadable();
           }
           c.id = required(reply, "challenge_id");
           c.email = email;
           return c;
         });
}

QFuture<Tokens> Cognito::answerTotp(const Challenge& challenge, std::string code) {
  return post("AnswerTotpChallenge",
              Json{{"challenge_id", challenge.id}, {"code", trimmed(std::move(code))}}) |
         tn::then(this, [](QFuture<Json> f) { return tokensOf(f.result()); });
}

QFuture<TotpEnrolment> Cognito::beginTotpEnrolment(const Challenge& challenge) {
  return post("BeginTotpEnrolment", Json{{"challenge_id", challenge.id}}) |
         tn::then(this, [email = challenge.email](QFuture<Json> f) {
           Json reply = f.result();
           TotpEnrolment e;
           e.secret = required(reply, "totp_secret");
           // Checked before the secret goes into an enrolment, whose keyUri() builds on it.
           if (!isBase32(e.secret)) throw unreadable();
           // Taken from this reply, not from the challenge passed in; completeTotpEnrolment sends
           // this id.
           e.challengeId = required(reply, "challenge_id");
           e.email = email;
           // e.secret is already a separate copy, so the one in the reply can be wiped. required()
           // has shown it to be a string, so get_ref cannot throw.
           if (Json* s = reply.contains("totp_secret") ? &reply["totp_secret"] : nullptr) {
             std::string& held = s->get_ref<std::string&>();
             wipe(held);
           }
           return e;
         });
}

QFuture<Tokens> Cognito::completeTotpEnrolment(const TotpEnrolment& enrolment, std::string code) {
  return post("CompleteTotpEnrolment",
              Json{{"challenge_id", enrolment.challengeId}, {"code", trimmed(std::move(code))}}) |
         tn::then(this, [](QFuture<Json> f) { return tokensOf(f.result()); });
}

QFuture<Tokens> Cognito::refresh(const std::string& refreshToken) {
  // The old token is captured as well as sent, so that tokensOf can keep it when the reply brings
  // no new one.
  return post("RenewTokens", Json{{"refresh_token", refreshToken}}) |
         tn::then(this, [refreshToken](QFuture<Json> f) { return tokensOf(f.result(), refreshToken); });
}

QFuture<std::string> Cognito::signUp(std::string email, std::string password) {
  Json body{{"email", std::move(email)}, {"password", password}};
  wipe(password);
  return post("RegisterUser", std::move(body)) |
         tn::then(this, [](QFuture<Json> f) { return required(f.result(), "code_sent_to"); });
}

QFuture<void> Cognito::confirmSignUp(std::string email, std::string code) {
  return post("ConfirmRegistration", Json{{"email", std::move(email)}, {"code", trimmed(std::move(code))}}) |
         tn::then(this, [](QFuture<Json> f) { f.result(); });
}

QFuture<std::string> Cognito::resendSignUpCode(std::string email) {
  return post("ResendRegistrationCode", Json{{"email", std::move(email)}}) |
         tn::then(this, [](QFuture<Json> f) { return required(f.result(), "code_sent_to"); });
}

QFuture<std::string> Cognito::beginPasswordReset(std::string email) {
  // Gives the place the code was sent to. For an unknown account it gives the address that was
  // typed, so the caller goes on as usual; other errors are rethrown.
  return post("BeginPasswordReset", Json{{"email", email}}) | tn::then(this, [email](QFuture<Json> f) {
           try {
             return required(f.result(), "code_sent_to");
           } catch (const AuthException& e) {
             // Whether an account exists is never told.
             if (e.code() == "user_not_found") return email;
             throw;
           }
         });
}

QFuture<void> Cognito::completePasswordReset(std::string email, std::string code, std::string newPassword) {
  // newPassword is copied, not moved, so that the next line still has the characters to wipe.
  Json body{{"email", std::move(email)}, {"code", trimmed(std::move(code))}, {"new_password", newPassword}};
  wipe(newPassword);
  return post("CompletePasswordReset", std::move(body)) | tn::then(this, [](QFuture<Json> f) { f.result(); });
}

// The caller chooses the time limit. No bearer is sent, so a refusal here does not call the
// session handler.
QFuture<void> Cognito::revoke(const std::string& refreshToken, std::chrono::milliseconds limit) {
  return post("RevokeSignIn", Json{{"refresh_token", refreshToken}}, std::nullopt, limit) |
         tn::then(this, [](QFuture<Json> f) { f.result(); });
}

QFuture<Json> Cognito::listPasskeys() {
  return postForUser("ListWebAuthnCredentials", Json::object()) | tn::then(this, [](QFuture<Json> f) {
           const Json reply = f.result();
           Json out = Json::array();
           // Entries that are not objects are left out, so callers can read each one by key.
           for (const Json& entry : jList(reply, "Credentials"))
             if (entry.is_object()) out.push_back(entry);
           return out;
         });
}

QFuture<void> Cognito::deletePasskey(std::string credentialId) {
  return postForUser("DeleteWebAuthnCredential", Json{{"CredentialId", std::move(credentialId)}}) |
         tn::then(this, [](QFuture<Json> f) { f.result(); });
}

}  // namespace tn
