// The console API for tests, on loopback: every route of the console client over a small firm and user
// table, accepting only id tokens that the identity double issued (both live in one process). A user the
// identity double registered becomes the admin of a new firm "Example firm" without an attestation. Queued
// answers of the underlying HttpDouble take precedence, for the call-core cases.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "http_double.h"
#include "identity_double.h"

namespace tn::testing {

struct ConsoleFirm {
  std::string name;
  std::optional<std::string> attestation;
  std::optional<std::string> attestedBy;  // who recorded the attestation, and when (ISO text)
  std::optional<std::string> attestedAt;
  bool internal = false;
  bool demo = false;
};

struct ConsoleUser {
  std::string role = "admin";
  std::string firmId;
};

class ConsoleDouble {
 public:
  explicit ConsoleDouble(IdentityDouble& identity);

  HttpDouble& http() { return http_; }
  QUrl url() const { return http_.baseUrl(); }

  std::map<std::string, ConsoleFirm> firms;
  std::map<std::string, ConsoleUser> users;  // by e-mail
  // Routes a world serves before the built-in ones, for a signed-in e-mail; none falls through.
  std::function<std::optional<HttpResponse>(const HttpRequest&, const std::string& email)> routes;
  // Adds a firm and makes the e-mail its user.
  void addMember(const std::string& email, const std::string& role, const std::string& firmId,
                 const std::string& firmName, std::optional<std::string> attestation);

 private:
  HttpResponse handle(const HttpRequest& request);
  Json meOf(const std::string& email);

  IdentityDouble& identity_;
  HttpDouble http_;
  int firmCount_ = 0;
};

}  // namespace tn::testing
