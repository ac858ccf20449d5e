/*
 * Turns a loader's report into row counts and the texts built from them. The number left out is
 * worked out from read and used, while the reasons come from the skipped rows.
 */
#include "desktop/screens/data/load_summary.h"

#include "tn_core/format.h"

namespace tn::desk {

LoadSummary LoadSummary::of(std::string name, const LoadReport& report, std::size_t used) {
  LoadSummary s;
  s.name = std::move(name);
  s.read = report.rows;
  s.used = used;
  s.leftOut = report.skipped;
  s.notRead = report.notRead();
  return s;
}

std::string LoadSummary::headline() const {
  auto rows = [](std::size_t n) {
    return fmtInt(static_cast<std::int64_t>(n)) + (n == 1 ? " row" : " rows");
  };
  std::string s = name + ": " + rows(read) + " read, ";
  // The counts are unsigned, so used above read would wrap around; it gives 0 here and reads as
  // "all used". With 1 read and 0 used the text ends "1 row read, 0 used, 1 left out."
  const std::size_t out = read > used ? read - used : 0;
  if (out == 0) return s + "all used.";
  return s + fmtInt(static_cast<std::int64_t>(used)) + " used, " + fmtInt(static_cast<std::int64_t>(out)) +
         " left out.";
}

std::vector<std::string> LoadSummary::firstReasons(std::size_t n) const {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < leftOut.size() && i < n; ++i) out.push_back(leftOut[i].reason);
  return out;
}

std::string LoadSummary::allReasons() const {
  std::string out;
  for (const SkippedRow& r : leftOut) {
    out += r.reason;
    out += '\n';
  }
  // Drops the newline after the last reason; the check matters because pop_back on an empty string
  // is undefined.
  if (!out.empty()) out.pop_back();
  return out;
}

}  // namespace tn::desk
