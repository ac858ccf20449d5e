/*
 * Takes the SPY quotes of the bundled sample book, raises their prices step by step and passes
 * each step, valued by the engine, to a recorder. The chain is read once and the engine opened
 * once, while each day gets its own recorder and four frames. A sample without SPY throws before
 * the engine is opened or a recorder is made.
 */
#include "desktop/live/tools/sample_recordings.h"

#include <chrono>
#include <memory>

#include "desktop/app/desk_files.h"
#include "tn_data/assets.h"
#include "tn_data/csv.h"
#include "tn_data/quotes_from_table.h"
#include "tn_desk_io/recording.h"
#include "tn_engine/ffi_engine.h"
#include "tn_engine/locate.h"

namespace tn::live::doubles {

std::vector<std::string> writeSampleRecordings(Time now) {
  LoadOptions options;
  options.rate = 0.04;
  std::vector<Quote> spy;
  for (Quote& q : quotesFromTable(parseCsv(readAsset("assets/samples/canonical_book_10k.csv")), options))
    if (q.underlying == "SPY") spy.push_back(std::move(q));
  if (spy.empty()) throw std::runtime_error("The sample book holds no SPY chain.");
  const std::unique_ptr<FfiEngine> engine = FfiEngine::open(locateLibrary());
  const std::filesystem::path root = desk::deskPath("recordings");
  const auto day = std::chrono::floor<std::chrono::days>(now);
  std::vector<std::string> folders;
  // The older day comes first, so the returned folders run from oldest to newest.
  for (int back : {2, 1}) {
    // Four frames half an hour apart from 15:00 UTC, the prices a little higher on each.
    const Time start = Time(day - std::chrono::days(back)) + std::chrono::hours(15);
    recording::Recorder recorder(root, desk::deskFileName("alpaca_SPY"), start);
    for (int frame = 0; frame < 4; ++frame) {
      const Time at = start + std::chrono::minutes(30 * frame);
      std::vector<Quote> quotes = spy;
      // The steps run on across both days: factors 1.000 to 1.012 on the older day, 1.016 to 1.028
      // on the newer. Each frame starts from an untouched copy of the chain, so the factors do not
      // compound.
      const double bump = 1 + 0.004 * (frame + 4 * (2 - back));
      for (Quote& q : quotes) {
        q.price *= bump;
        if (q.bid) *q.bid *= bump;
        if (q.ask) *q.ask *= bump;
        q.ts = at;
      }
      Dataset ds("SPY live", quotes, "alpaca", "Alpaca indicative, about 15 min delayed", false, at);
      const BookResult r = engine->computeBook(quotes, "recordings world").result();
      Dataset::Series series;
      for (std::size_t i = 0; i < r.values.names.size(); ++i) series[r.values.names[i]] = r.values.values[i];
      ds.setSeries(std::move(series), r.elapsedMs);
      recorder.add(ds, at);
    }
    folders.push_back(recorder.folder().string());
  }
  return folders;
}

}  // namespace tn::live::doubles
