// Read-only views over decoded console replies. Every getter reads tolerantly: a missing key or a value
// of another kind gives the default named here, never a throw.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tn_core/json.h"
#include "tn_core/time.h"

namespace tn::console {

class Firm {
 public:
  explicit Firm(Json v = Json::object()) : v_(std::move(v)) {}
  std::string name() const;
  std::string id() const;
  std::optional<std::string> attestation() const;
  std::optional<std::string> attestedBy() const;
  std::optional<std::string> attestedAt() const;
  bool demo() const;
  std::optional<std::string> env() const;
  bool internal() const;  // "internal" is true and "demo" is not
  const Json& raw() const { return v_; }

 private:
  Json v_;
};

class Me {
 public:
  explicit Me(Json v = Json::object()) : v_(std::move(v)) {}
  std::string role() const;  // "analyst" when missing
  bool admin() const;
  std::optional<std::string> email() const;
  std::string sub() const;
  Firm firm() const;
  std::vector<std::string> attestations() const;
  const Json& raw() const { return v_; }

 private:
  Json v_;
};

class TeamUser {
 public:
  explicit TeamUser(Json v = Json::object()) : v_(std::move(v)) {}
  std::string sub() const;
  std::string email() const;
  std::optional<Time> added() const;
  bool invited() const;
  std::string role() const;
  static std::vector<TeamUser> list(const Json& reply);  // "users"
  const Json& raw() const { return v_; }

 private:
  Json v_;
};

class ApiKey {
 public:
  explicit ApiKey(Json v = Json::object()) : v_(std::move(v)) {}
  static std::vector<ApiKey> list(const Json& reply);
  std::string id() const;
  std::string name() const;
  std::string status() const;
  std::optional<std::string> purpose() const;
  std::optional<std::string> last4() const;
  std::optional<std::string> expires() const;
  // Whole hours to "expires" / 24; negative once expired; +∞ without a readable expiry.
  double daysLeft(Time now = systemNow()) const;
  const Json& raw() const { return v_; }

 private:
  Json v_;
};

class AuditEvent {
 public:
  explicit AuditEvent(Json v = Json::object()) : v_(std::move(v)) {}
  static std::vector<AuditEvent> list(const Json& reply);
  std::optional<std::string> at() const;
  std::string action() const;
  std::string by() const;
  const Json& detail() const;
  std::string detailText() const;  // key=value pairs but "text", joined by blanks
  const Json& raw() const { return v_; }

 private:
  Json v_;
};

class Connection {
 public:
  explicit Connection(Json v = Json::object()) : v_(std::move(v)) {}
  static std::vector<Connection> list(const Json& value);
  std::string id() const;  // "conn_id", else "id"
  std::string status() const;
  std::string bucket() const;
  Json inputPrefix() const;
  Json lastChecked() const;
  const Json& raw() const { return v_; }

 private:
  Json v_;
};

class Health {
 public:
  explicit Health(Json v = Json::object()) : v_(std::move(v)) {}
  std::optional<bool> apiOk() const;
  std::optional<std::string> apiNote() const;
  std::optional<std::string> apiVersion() const;
  std::optional<double> latencyMs() const;
  std::vector<Connection> connections() const;
  const Json& keys() const;
  const Json& raw() const { return v_; }

 private:
  Json v_;
};

struct JobState {
  std::string label, shortText, longText;
  bool operator==(const JobState&) const = default;
};

// A job's record is shared by its copies: a job list of a million jobs is handed to several pages and
// their figures, and a copy must not copy the decoded reply.
class Job {
 public:
  explicit Job(Json v = Json::object()) : v_(std::make_shared<const Json>(std::move(v))) {}
  static std::vector<Job> list(const Json& reply);
  // The same, taking the reply's job records over instead of copying them.
  static std::vector<Job> list(Json&& reply);
  std::string id() const;
  std::string status() const;  // "unknown" when missing
  std::optional<std::string> created() const;
  std::optional<std::string> finished() const;
  std::optional<std::string> module() const;
  std::optional<std::string> filename() const;
  std::optional<std::string> source() const;
  std::optional<std::string> keyName() const;
  std::optional<std::string> runner() const;
  std::optional<std::string> error() const;
  std::optional<double> inputBytes() const;
  std::optional<double> turnaround() const;
  const Json& report() const;
  std::optional<double> rows() const;
  std::optional<std::string> digest() const;
  std::optional<std::string> engineVersion() const;
  std::string shortId() const;
  std::vector<std::pair<std::string, std::string>> downloads() const;
  bool active() const;
  bool done() const;
  bool recent(Time now = systemNow()) const;
  JobState state(Time now = systemNow()) const;
  const Json& raw() const { return *v_; }

 private:
  std::shared_ptr<const Json> v_;
};

class Plan {
 public:
  explicit Plan(Json v = Json::object()) : v_(std::move(v)) {}
  std::string name() const;
  std::string summary() const;
  std::string price() const;
  std::optional<std::string> credit() const;

 private:
  Json v_;
};

class UsageDay {
 public:
  explicit UsageDay(Json v = Json::object()) : v_(std::move(v)) {}
  std::string day() const;
  int64_t requests() const;
  int64_t quotes() const;
  int64_t computeMs() const;

 private:
  Json v_;
};

class Usage {
 public:
  explicit Usage(Json v = Json::object()) : v_(std::move(v)) {}
  std::vector<UsageDay> days() const;
  const Json& keys() const;
  const Json& limits() const;
  const Json& limitValues() const;
  std::optional<double> costCap() const;
  std::optional<double> monthCost() const;
  Plan plan() const;
  std::string billing() const;
  std::string support(const std::string& defaultAddress) const;

 private:
  Json v_;
};

}  // namespace tn::console
