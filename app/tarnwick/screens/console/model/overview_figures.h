// The overview's rules without widgets: what it loads (four console calls, each of which may fail alone),
// its six headline figures, the description line, and the rows of its panels. A failed call is said to have
// failed; it is never shown as the fact "none".
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "screens/console/model/chip_tone.h"
#include "screens/console/model/kpi.h"
#include "tn_core/console_records.h"

namespace tn::console {

struct OverviewData {
  std::vector<Job> jobs;  // the recent jobs, reply order; empty when the call failed
  std::optional<Usage> usage;
  std::optional<Health> health;
  std::vector<ApiKey> keys;
  // The failure text of each call that failed.
  std::optional<std::string> jobsError, usageError, healthError, keysError;
};

// The jobs kept by the overview: "created" unreadable, or at most 168 whole hours old.
std::vector<Job> recentJobs(const std::vector<Job>& jobs, Time now);
// The recent jobs whose display label is "done", reply order.
std::vector<Job> doneJobs(const std::vector<Job>& jobs, Time now);

// A job detail as the overview holds it: arrived, failed with a text, or still on its way (no entry).
struct DetailSlot {
  std::optional<Job> job;
  std::optional<std::string> error;
};
using Details = std::map<std::string, DetailSlot>;

// The six figures. "Certificates · 7d" counts the done jobs the certificates panel can list: a done job whose
// fetched detail came without a certificate, or whose detail could not be loaded, is not counted.
std::vector<Kpi> overviewKpis(const OverviewData& data, Time now, const Details& details = {});

std::string overviewDescription(const Me& me, const std::optional<Usage>& usage);

struct StatusRowSpec {
  Tone tone = Tone::neutral;
  std::string title{}, detail{}, value{};
  bool monoTitle = false, monoDetail = false, monoValue = false, last = false;
};
// "Data connections": the hosted engine, uploads, the buckets and the attestation.
std::vector<StatusRowSpec> connectionRows(const OverviewData& data, const Firm& firm, Time now);
// "API keys": the first five keys.
std::vector<StatusRowSpec> keyRows(const std::vector<ApiKey>& keys, Time now);

struct ActivityBar {
  std::string label;  // "Mmm d"
  double quotes = 0;
};
// The 31 UTC dates ending today, oldest first; empty when no date has quotes.
std::vector<ActivityBar> activityBars(const std::optional<Usage>& usage, Time now);

// The five getting-started steps and whether each is done.
struct Step {
  std::string text, route;
  bool done = false;
};
std::vector<Step> gettingStarted(const OverviewData& data);

// The recent-certificates rows: of the first six done jobs, the details present with a digest.
struct CertificateRows {
  std::vector<Job> rows;
  bool settled = false;   // every one of the six arrived or failed
  int failed = 0;         // how many of the six failed
  std::string firstFailure;
};
CertificateRows certificateRows(const std::vector<Job>& done, const Details& details);

}  // namespace tn::console
