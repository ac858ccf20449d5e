// The identity client against the loopback identity double: every operation's request and result, the
// error texts by code, malformed and oversized replies, time limits, closed connections, redirects and TLS.
#include "tn_api/identity_client.h"

#include <gtest/gtest.h>

#include <QSslConfiguration>
#include <QTcpServer>

#include "auth_outcome.h"
#include "identity_double.h"
#include "test_tls.h"
#include "tn_api/otp_uri.h"
#include "totp.h"

namespace tn {
namespace {

using namespace std::chrono_literals;
using testing::Failure;
using testing::HttpResponse;
using testing::IdentityDouble;
using testing::outcomeOf;

// Fixture for the tests that talk to a running double. googletest builds a new fixture object for
// every test, so users, passkeys, queued replies and the moved clock of one test never reach the
// next.
class IdentityClientTest : public ::testing::Test {
 protected:
  // The client takes its address from `identity`, so the double must be up first. The 2000 ms is
  // the time limit that the 3000 ms reply in the error table overruns.
  IdentityClientTest() : client(CognitoConfig{identity.url(), 2000ms}) {
    identity.addUser("admin@firm.test", "correct horse");
    identity.addUser("new@firm.test", "fresh start 1", false);
  }
  // Runs the password step for tests that need its challenge. A failed sign-in is recorded with
  // its text and an empty Challenge comes back, because a fatal ASSERT cannot be used in a
  // function that returns a value.
  Challenge challengeFor(const std::string& email, const std::string& password) {
    auto o = outcomeOf(client.signIn(email, password));
    EXPECT_TRUE(o.value) << (o.failure ? o.failure->text : "");
    return o.value.value_or(Challenge{});
  }
  // The JSON body of the latest request to one operation. With no such request it gives a null
  // value, so a comparison in a test fails instead of reading the back of an empty vector.
  Json lastBody(const std::string& op) {
    const auto r = identity.http().requestsTo("/" + op);
    return r.empty() ? Json() : r.back().json();
  }
  // Must stay declared before `client`: members are built in this order and destroyed in reverse,
  // so the double exists when its address is read and outlives the client.
  IdentityDouble identity;
  Cognito client;
};

TEST_F(IdentityClientTest, PasswordThenCodeGivesTokens) {
  const Challenge c = challengeFor("admin@firm.test", "correct horse");
  EXPECT_EQ(c.kind, Challenge::totp);
  EXPECT_EQ(c.email, "admin@firm.test");
  // Comparing the whole dump, not single fields, also catches a field too many in the request.
  EXPECT_EQ(lastBody("PasswordSignIn").dump(), R"({"email":"admin@firm.test","password":"correct horse"})");
  EXPECT_EQ(identity.http().requestsTo("/PasswordSignIn").back().headers.count("authorization"), 0u);

  // Taken before the request, so the measured lifetime can differ from 3600 by the length of the
  // round trip; the tolerance of 2 seconds below allows for that.
  const Time before = systemNow();
  // The spaces around the code stand for a sloppy paste; the body checked next holds the bare
  // code, so the client has to trim it.
  auto t = outcomeOf(client.answerTotp(c, " " + identity.codeFor("admin@firm.test") + " "));
  ASSERT_TRUE(t.value) << t.failure->text;
  EXPECT_EQ(lastBody("AnswerTotpChallenge").dump(),
            Json({{"challenge_id", c.id}, {"code", identity.codeFor("admin@firm.test")}}).dump());
  // rfind with position 0 can match only at the very start, which makes this a "starts with" test.
  EXPECT_EQ(t.value->idToken.rfind("tkn-", 0), 0u);
  EXPECT_NE(t.value->idToken, t.value->accessToken);
  EXPECT_EQ(identity.userOfIdToken(t.value->idToken), "admin@firm.test");
  const auto lifetime = std::chrono::duration_cast<std::chrono::seconds>(t.value->expiresAt - before).count();
  EXPECT_NEAR(static_cast<double>(lifetime), 3600, 2);

  // Renewal: the old refresh token stays when the reply brings none.
  auto r = outcomeOf(client.refresh(t.value->refreshToken));
  ASSERT_TRUE(r.value);
  EXPECT_EQ(r.value->refreshToken, t.value->refreshToken);
  EXPECT_NE(r.value->idToken, t.value->idToken);
  // The override replaces a single reply: this renewal brings a new refresh token, which must win
  // over the one passed in, and the next call is answered by the double itself again.
  identity.overrideNext("RenewTokens", HttpResponse::json(200, Json{{"id_token", "tkn-i"}, {"access_token", "tkn-a"},
                                                                     {"refresh_token", "tkn-r2"}}));
  r = outcomeOf(client.refresh(t.value->refreshToken));
  EXPECT_EQ(r.value->refreshToken, "tkn-r2");
  r = outcomeOf(client.refresh("tkn-unknown"));
  ASSERT_TRUE(r.failure);
  EXPECT_EQ(r.failure->text, "Your session ended. Sign in again.");
  // The same code gets another text from the password step, where no session exists yet; the error
  // table below has that case.
  EXPECT_EQ(r.failure->code, "not_authorized");
}

TEST_F(IdentityClientTest, EnrolmentOfAnAuthenticator) {
  const Challenge c = challengeFor("new@firm.test", "fresh start 1");
  EXPECT_EQ(c.kind, Challenge::totpSetup);
  auto e = outcomeOf(client.beginTotpEnrolment(c));
  ASSERT_TRUE(e.value);
  EXPECT_TRUE(isBase32(e.value->secret));
  EXPECT_EQ(e.value->email, "new@firm.test");
  EXPECT_NE(e.value->keyUri().find("secret=" + e.value->secret), std::string::npos);
  // The test plays the authenticator app: it computes the code from the secret just handed out, at
  // the double's clock and not the system's.
  const std::string code = testing::totp(testing::base32Decode(e.value->secret), identity.now);
  // Picks a code that is certain to be wrong: 000000, unless that happens to be the right one,
  // then 111111.
  auto wrong = outcomeOf(client.completeTotpEnrolment(*e.value, code == "000000" ? "111111" : "000000"));
  ASSERT_TRUE(wrong.failure);
  EXPECT_EQ(wrong.failure->text, "That code is not right. Enter the 6-digit code your authenticator app shows now.");
  // The same enrolment is used again after the wrong code, so one mistyped code must not end it.
  auto t = outcomeOf(client.completeTotpEnrolment(*e.value, code));
  ASSERT_TRUE(t.value) << t.failure->text;
  EXPECT_EQ(identity.users["new@firm.test"].totpSecret, e.value->secret);

  // A secret that is not base32 is not an answer.
  for (const char* secret : {"1", "=", ""}) {
    // This user has an authenticator already, which does not matter here: the reply to the
    // enrolment request is replaced. "1" is outside the base32 alphabet and "=" is padding without
    // data.
    const Challenge again = challengeFor("admin@firm.test", "correct horse");
    identity.overrideNext("BeginTotpEnrolment",
                          HttpResponse::json(200, Json{{"totp_secret", secret}, {"challenge_id", "c"}}));
    auto bad = outcomeOf(client.beginTotpEnrolment(again));
    ASSERT_TRUE(bad.failure) << secret;
    EXPECT_EQ(bad.failure->text, "The sign-in service sent an answer Tarnwick cannot read.");
    // The reply itself was a 200. Status 0 tells callers that the failure is not an HTTP refusal
    // by the service.
    EXPECT_EQ(bad.failure->status, 0);
  }
}

TEST_F(IdentityClientTest, ErrorCodesAndTheirTexts) {
  // One canned reply and the failure it must turn into.
  struct Case {
    const char* op;
    HttpResponse answer;
    const char* text;
    // The reply's own status when the service refuses, 0 when its answer cannot be read, and 504
    // when the time limit passes, although the delayed reply would have been a 200.
    int status;
  };
  const auto err = [](int status, Json body) { return HttpResponse::json(status, body); };
  // For a known code the client's own sentence leads, and a message from the service may follow
  // it. For an unknown code the message stands alone, or, without one, a general sentence with the
  // status. The last entry holds 3 << 20 = 3145728 characters, well over the size an answer may
  // have.
  const std::vector<Case> cases = {
      {"PasswordSignIn", err(400, {{"error", "bad_credentials"}}),
       "The e-mail address or password is not right. Check both and try again.", 400},
      {"PasswordSignIn", err(400, {{"error", "not_confirmed"}}),
       "Confirm your e-mail address first: enter the code we sent you.", 400},
      {"PasswordSignIn", err(429, {{"error", "too_many_attempts"}}),
       "Too many attempts. Wait a few minutes, then try again.", 429},
      // The lockout's own detail, which says how long to wait.
      {"PasswordSignIn", err(429, {{"error", "too_many_attempts"}, {"message", "Locked for 15 minutes."}}),
       "Too many attempts. Locked for 15 minutes.", 429},
      {"PasswordSignIn", err(400, {{"error", "challenge_expired"}}),
       "The sign-in took too long. Start again with your e-mail and password.", 400},
      {"PasswordSignIn", err(400, {{"error", "bad_code"}}),
       "That code is not right. Enter the 6-digit code your authenticator app shows now.", 400},
      {"PasswordSignIn", err(400, {{"error", "bad_email_code"}}),
       "That code is not right. Check the code in the e-mail we sent.", 400},
      {"PasswordSignIn", err(400, {{"error", "code_expired"}}), "That code has expired. Ask for a new one.",
       400},
      {"PasswordSignIn", err(400, {{"error", "user_exists"}}),
       "An account with this e-mail address exists already. Sign in, or reset your password.", 400},
      {"PasswordSignIn", err(400, {{"error", "weak_password"}, {"message", "Use 12 characters."}}),
       "Choose a stronger password. Use 12 characters.", 400},
      {"PasswordSignIn", err(400, {{"error", "weak_password"}, {"message", ""}}),
       "Choose a stronger password.", 400},
      {"PasswordSignIn", err(500, {{"error", "boom"}, {"message", "Maintenance until noon."}}),
       "Maintenance until noon.", 500},
      {"PasswordSignIn", err(502, {{"error", "boom"}}), "The sign-in service refused the request (502).",
       502},
      // Not a token-bearing operation: the service's own words.
      {"PasswordSignIn", err(400, {{"error", "not_authorized"}}),
       "The sign-in service refused the request (400).", 400},
      {"PasswordSignIn",
       [] {
         // A redirect is reported as a refusal with its 302; the request count in the loop shows
         // that the Location is not followed.
         HttpResponse r = HttpResponse::json(302, Json::object());
         r.headers.emplace_back("Location", "https://elsewhere.test/");
         return r;
       }(),
       "The sign-in service refused the request (302).", 302},
      {"PasswordSignIn",
       [] {
         HttpResponse r;
         r.body = "<html>";
         return r;
       }(),
       "The sign-in service sent an answer Tarnwick cannot read.", 0},
      {"PasswordSignIn", HttpResponse::json(200, Json::array({1})),
       "The sign-in service sent an answer Tarnwick cannot read.", 0},
      {"PasswordSignIn", HttpResponse::json(200, Json{{"challenge", "totp"}}),
       "The sign-in service sent an answer Tarnwick cannot read.", 0},
      {"PasswordSignIn", HttpResponse::json(200, Json{{"challenge", "sms"}, {"challenge_id", "x"}}),
       "The sign-in service sent an answer Tarnwick cannot read.", 0},
      {"PasswordSignIn", HttpResponse::json(200, Json{{"challenge", "totp"}}, 3000ms),
       "The sign-in service did not answer in time. Try again.", 504},
      {"PasswordSignIn",
       HttpResponse::json(200, Json{{"challenge", "totp"}, {"challenge_id", std::string(3 << 20, 'x')}}),
       "The sign-in service sent an answer Tarnwick cannot read.", 0},
  };
  for (const Case& c : cases) {
    // Queued before the call, since it answers the next request to this operation. It also makes
    // the password below irrelevant.
    identity.overrideNext(c.op, c.answer);
    const std::size_t before = identity.http().requests().size();
    auto o = outcomeOf(client.signIn("admin@firm.test", "pw"));
    ASSERT_TRUE(o.failure) << c.text;
    EXPECT_EQ(o.failure->text, c.text);
    EXPECT_EQ(o.failure->status, c.status) << c.text;
    // Nothing is followed or repeated.
    EXPECT_EQ(identity.http().requests().size(), before + 1) << c.text;
    // Lets the late reply pass before the next case: the client gives up at 2000 ms and 1200 ms
    // more makes 3200, beyond the 3000 ms delay. The other cases do not wait.
    testing::spin(c.answer.delay > 0ms ? 1200ms : 0ms);
  }
  // A long text of the service (its answers may be 1 MB) reaches the screen as a readable sentence.
  identity.overrideNext("PasswordSignIn",
                        err(500, {{"error", "boom"}, {"message", std::string(200000, 'y')}}));
  const auto flood = outcomeOf(client.signIn("admin@firm.test", "pw"));
  ASSERT_TRUE(flood.failure);
  // Of the 200000 characters, 300 are kept and an ellipsis marks the cut.
  EXPECT_EQ(flood.failure->text, std::string(300, 'y') + "\u2026");
  // A connection closed in the middle of the answer.
  // (Qt sends a request again once when the connection closes before an answer starts.)
  HttpResponse closed = HttpResponse::json(200, Json{{"challenge", "totp"}, {"challenge_id", std::string(400, 'c')}});
  // The challenge id alone has 400 characters, so a cut after 200 bytes always leaves the answer
  // incomplete.
  closed.closeAfterBytes = 200;
  identity.overrideNext("PasswordSignIn", closed);
  auto o = outcomeOf(client.signIn("admin@firm.test", "pw"));
  ASSERT_TRUE(o.failure);
  EXPECT_EQ(o.failure->status, 0);
  EXPECT_EQ(o.failure->text.rfind("Could not reach the sign-in service (", 0), 0u) << o.failure->text;
  // Together with the line above this fixes the sentence around the reason and leaves the wording
  // of the reason itself open.
  EXPECT_EQ(o.failure->text.substr(o.failure->text.size() - 2), ").");
}

TEST_F(IdentityClientTest, ExpiryOfTheTokens) {
  struct Case {
    // Kept as JSON, since the cases need strings and null as well as numbers.
    Json expiresIn;
    double seconds;
  };
  // Text that is no number, zero and negative values fall back to an hour; "120" is read as a
  // number; 1e300 is capped at 1e7 seconds, about 115 days, which keeps the expiry within what a
  // time point can hold.
  const Case cases[] = {{"x", 3600}, {-5, 3600}, {1e300, 1e7}, {0, 3600}, {"120", 120}, {nullptr, 3600}, {90, 90}};
  for (const Case& c : cases) {
    Json reply{{"id_token", "tkn-i"}, {"access_token", "tkn-a"}, {"refresh_token", "tkn-r"}};
    // Null stands for a reply without the field, not for one that carries a null.
    if (!c.expiresIn.is_null()) reply["expires_in"] = c.expiresIn;
    identity.overrideNext("RenewTokens", HttpResponse::json(200, reply));
    const Time before = systemNow();
    auto o = outcomeOf(client.refresh("tkn-r"));
    ASSERT_TRUE(o.value) << c.expiresIn.dump();
    const double got = std::chrono::duration<double>(o.value->expiresAt - before).count();
    EXPECT_NEAR(got, c.seconds, 2) << c.expiresIn.dump();
  }
}

TEST_F(IdentityClientTest, SignUpConfirmationAndReset) {
  auto up = outcomeOf(client.signUp("x@firm.test", "long enough 1"));
  ASSERT_TRUE(up.value);
  // The result is the masked address from the service, for telling the user where the code went.
  EXPECT_EQ(*up.value, "x***@firm.test");
  EXPECT_EQ(lastBody("RegisterUser").dump(), R"({"email":"x@firm.test","password":"long enough 1"})");
  auto again = outcomeOf(client.signUp("x@firm.test", "long enough 1"));
  EXPECT_EQ(again.failure->code, "user_exists");
  auto weak = outcomeOf(client.signUp("y@firm.test", "short"));
  EXPECT_EQ(weak.failure->text, "Choose a stronger password. Use at least 8 characters.");

  // Has to come before the confirmation below, while the account still counts as unconfirmed.
  auto notYet = outcomeOf(client.signIn("x@firm.test", "long enough 1"));
  EXPECT_EQ(notYet.failure->code, "not_confirmed");
  EXPECT_EQ(testing::failureOf(client.confirmSignUp("x@firm.test", "999999x"))->text,
            "That code is not right. Check the code in the e-mail we sent.");
  auto resent = outcomeOf(client.resendSignUpCode("x@firm.test"));
  EXPECT_EQ(*resent.value, "x***@firm.test");
  // One code from the first sign-up and one from the resend; the two refused sign-ups sent
  // nothing.
  EXPECT_EQ(identity.emailed.size(), 2u);
  EXPECT_FALSE(testing::failureOf(client.confirmSignUp("x@firm.test", *identity.lastEmailedCode("x@firm.test"))));
  EXPECT_EQ(lastBody("ConfirmRegistration").dump(),
            Json({{"email", "x@firm.test"}, {"code", *identity.lastEmailedCode("x@firm.test")}}).dump());
  // Confirming the address does not enrol an authenticator, so the first sign-in leads to the
  // setup step.
  EXPECT_EQ(challengeFor("x@firm.test", "long enough 1").kind, Challenge::totpSetup);

  // An unknown address goes on as if it had an account.
  auto unknown = outcomeOf(client.beginPasswordReset("nobody@firm.test"));
  ASSERT_TRUE(unknown.value);
  EXPECT_EQ(*unknown.value, "nobody@firm.test");
  auto known = outcomeOf(client.beginPasswordReset("admin@firm.test"));
  EXPECT_EQ(*known.value, "a***@firm.test");
  const std::string code = *identity.lastEmailedCode("admin@firm.test");
  EXPECT_EQ(testing::failureOf(client.completePasswordReset("admin@firm.test", code, "tiny"))->code, "weak_password");
  // Uses the same code as the refused attempt above: a password that is too weak must not use the
  // code up.
  EXPECT_FALSE(testing::failureOf(client.completePasswordReset("admin@firm.test", code, "a new password")));
  EXPECT_EQ(lastBody("CompletePasswordReset").dump(),
            Json({{"email", "admin@firm.test"}, {"code", code}, {"new_password", "a new password"}}).dump());
  // The reset changes only the password; the user's authenticator stays, hence totp and not
  // totpSetup.
  EXPECT_EQ(challengeFor("admin@firm.test", "a new password").kind, Challenge::totp);

  // Sign-out's revocation ends the refresh token.
  const Challenge c = challengeFor("admin@firm.test", "a new password");
  auto t = outcomeOf(client.answerTotp(c, identity.codeFor("admin@firm.test")));
  EXPECT_FALSE(testing::failureOf(client.revoke(t.value->refreshToken)));
  EXPECT_EQ(outcomeOf(client.refresh(t.value->refreshToken)).failure->code, "not_authorized");
}

TEST_F(IdentityClientTest, ChallengeExpiresAfterThreeMinutes) {
  const Challenge c = challengeFor("admin@firm.test", "correct horse");
  // One second past the 180 allowed, by moving the double's clock instead of waiting. The code is
  // computed after the move, so it is the challenge that has expired and not the code.
  identity.now += 181;
  auto o = outcomeOf(client.answerTotp(c, identity.codeFor("admin@firm.test")));
  ASSERT_TRUE(o.failure);
  EXPECT_EQ(o.failure->text, "The sign-in took too long. Start again with your e-mail and password.");
}

TEST_F(IdentityClientTest, PasskeysNeedTheAccessToken) {
  // No sign-in: refused without a request.
  auto none = outcomeOf(client.listPasskeys());
  EXPECT_EQ(none.failure->text, "Sign in again.");
  // The client makes this 401 itself; the next line checks that no request went out.
  EXPECT_EQ(none.failure->status, 401);
  EXPECT_TRUE(identity.http().requestsTo("/ListWebAuthnCredentials").empty());

  const Challenge c = challengeFor("admin@firm.test", "correct horse");
  const Tokens t = *outcomeOf(client.answerTotp(c, identity.codeFor("admin@firm.test"))).value;
  int rejected = 0;
  // The source is asked for a token through a future; here it is finished at once. Both callbacks
  // capture locals of this test by reference, so the client must not be used beyond its body.
  client.setAccessTokenSource([&] {
    QPromise<std::optional<std::string>> p;
    p.start();
    p.addResult(std::optional<std::string>(t.accessToken));
    // Needed before `p` goes out of scope: a QPromise destroyed unfinished cancels its future.
    p.finish();
    return p.future();
  });
  client.setSessionRejected([&] { ++rejected; });
  // The second passkey has no creation date and must be listed all the same. Its id holds a slash,
  // which needs no escaping because the id travels in the JSON body and not in the path.
  identity.users["admin@firm.test"].passkeys =
      Json::array({Json{{"FriendlyCredentialName", "Laptop"}, {"CreatedAt", "2026-01-02"}, {"CredentialId", "p1"}},
                   Json{{"FriendlyCredentialName", "Phone"}, {"CredentialId", "p/2"}}});
  auto list = outcomeOf(client.listPasskeys());
  ASSERT_TRUE(list.value);
  EXPECT_EQ(list.value->size(), 2u);
  EXPECT_EQ(identity.http().requestsTo("/ListWebAuthnCredentials").back().headers.at("authorization"),
            "Bearer " + t.accessToken);
  EXPECT_FALSE(testing::failureOf(client.deletePasskey("p/2")));
  EXPECT_EQ(lastBody("DeleteWebAuthnCredential").dump(), R"({"CredentialId":"p/2"})");
  EXPECT_EQ(outcomeOf(client.listPasskeys()).value->size(), 1u);

  // Odd replies give a shorter list, not a failure: a missing or non-array "Credentials" counts as
  // empty, and of the three array entries only the object is kept.
  const std::vector<std::pair<Json, std::size_t>> shapes = {
      {Json::object(), 0}, {Json{{"Credentials", "x"}}, 0}, {Json{{"Credentials", Json::array({1, Json{{"CredentialId", "a"}}, "b"})}}, 1}};
  for (const auto& [reply, n] : shapes) {
    identity.overrideNext("ListWebAuthnCredentials", HttpResponse::json(200, reply));
    auto o = outcomeOf(client.listPasskeys());
    ASSERT_TRUE(o.value) << reply.dump();
    EXPECT_EQ(o.value->size(), n) << reply.dump();
  }
  identity.overrideNext("ListWebAuthnCredentials", HttpResponse::json(401, Json{{"error", "not_authorized"}}));
  auto ended = outcomeOf(client.listPasskeys());
  EXPECT_EQ(ended.failure->text, "Your session ended. Sign in again.");
  // Only the 401 from the service reports the session as rejected; the odd but successful replies
  // before it must not.
  EXPECT_EQ(rejected, 1);
  // Only the token-bearing operations carry the header.
  for (const auto& r : identity.http().requests()) {
    // Goes over all requests of this test, so the sign-in steps, sent without the header, are
    // covered too.
    const bool bearer = r.path == "/ListWebAuthnCredentials" || r.path == "/DeleteWebAuthnCredential";
    EXPECT_EQ(r.headers.count("authorization"), bearer ? 1u : 0u) << r.path;
  }
}

TEST(IdentityClientAddress, PlainHttpOnlyOnLoopback) {
  // Plain http to a host that is not loopback; the fixture's double shows the permitted case.
  Cognito client(CognitoConfig{QUrl("http://id.example.com")});
  auto o = outcomeOf(client.signIn("a@b.test", "pw"));
  ASSERT_TRUE(o.failure);
  EXPECT_EQ(o.failure->text, "Could not reach the sign-in service (the sign-in address must use https).");
  EXPECT_EQ(o.failure->status, 0);

  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  // Port 0 let the system choose a free port. It must be read before close(), after which the
  // server reports 0; then nothing listens there and the connection is refused.
  const quint16 port = closed.serverPort();
  closed.close();
  Cognito refused(CognitoConfig{QUrl(QString("http://127.0.0.1:%1").arg(port))});
  o = outcomeOf(refused.signIn("a@b.test", "pw"));
  EXPECT_EQ(o.failure->status, 0);
  EXPECT_EQ(o.failure->text.rfind("Could not reach the sign-in service (", 0), 0u) << o.failure->text;
}

TEST(IdentityClientTls, OnlyATrustedCertificateCarriesTheRequest) {
  const testing::TlsIdentity tls = testing::makeTestTls();
  IdentityDouble identity(tls);
  identity.addUser("admin@firm.test", "correct horse");
  ASSERT_EQ(identity.url().scheme(), "https");
  {
    Cognito client(CognitoConfig{identity.url(), 5000ms});
    auto o = outcomeOf(client.signIn("admin@firm.test", "correct horse"));
    ASSERT_TRUE(o.failure);
    EXPECT_EQ(o.failure->status, 0);
    EXPECT_EQ(o.failure->text.rfind("Could not reach the sign-in service (", 0), 0u) << o.failure->text;
    // The handshake fails first, so the password never reaches the server.
    EXPECT_TRUE(identity.http().requests().empty());
  }
  // The trust set up next applies to the whole process, so the old default is kept and put back at
  // the end. The checks in between are EXPECTs: a failing ASSERT would return early and leave the
  // test certificate trusted for later tests.
  const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
  testing::trustForThisProcess(tls);
  {
    Cognito client(CognitoConfig{identity.url(), 5000ms});
    auto o = outcomeOf(client.signIn("admin@firm.test", "correct horse"));
    EXPECT_TRUE(o.value) << (o.failure ? o.failure->text : "");
    // One request in total, which also confirms that the untrusted attempt added none.
    EXPECT_EQ(identity.http().requests().size(), 1u);
  }
  QSslConfiguration::setDefaultConfiguration(saved);
}

}  // namespace
}  // namespace tn
