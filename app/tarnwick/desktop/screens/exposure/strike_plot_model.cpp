/*
 * Computes the strike plot's numbers and texts without touching a widget. The rows held by the
 * cache go into compute() together with the dataset and a calculator, and the resulting model
 * keeps its per-strike vectors on the index of the sorted strikes; the hover, spread and footnote
 * texts only read that model. The flip takes a separate path: flipSpec describes a grid of spots,
 * and computeFlip searches gamma totals over such spots for the first change of sign. Only the
 * cache keeps state from one call to the next.
 */
#include "desktop/screens/exposure/strike_plot_model.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <system_error>

#include "tn_charts_finance/options_formats.h"
#include "tn_core/format.h"
#include "tn_core/json.h"
#include "tn_desk_io/recording.h"

namespace tn::desk {

namespace fs = std::filesystem;

const std::array<Lens, 6> kStrikeLenses{{{"gex", "GEX"},
                                         {"oi", "OI"},
                                         {"netoi", "Net OI"},
                                         {"vex", "Vanna"},
                                         {"cex", "Charm"},
                                         {"drift", "Gamma drift"}}};

// An unknown key gets the first lens's label, which matches compute(), where a key it does not
// recognise is drawn as GEX.
std::string_view strikeLensLabel(std::string_view key) {
  for (const Lens& l : kStrikeLenses)
    if (l.key == key) return l.label;
  return kStrikeLenses[0].label;
}

const char* const kNoOpenInterest =
    "No open interest for this underlying: the Strike Plot needs it (Alpaca chains carry it; for files, add an "
    "open_interest column).";

const char* const kStrikePlotHelp =
    "Dealer exposure by strike, from open interest and the engine's Greeks (American exercise where the contract "
    "is American).\n\n"
    "GEX: dollars of underlying dealers would trade for a 1% move. Positive (blue): dealers long gamma, their "
    "hedging dampens moves. Negative (red): short gamma, hedging amplifies moves.\n"
    "OI: open interest, calls up and puts down. Net OI: calls minus puts.\n"
    "Vanna: dollars of delta dealers trade per +1 vol point. Charm: dollars of delta per day as time passes.\n"
    "Gamma drift (third order): how GEX at each strike shifts when spot rises 1%, which shows where the walls "
    "move.\n\n"
    "Zero \xCE\xB3: the spot level where total dealer gamma changes sign, found by re-evaluating every contract "
    "across spot. Call and put walls: the strikes with the largest call and put GEX.\n\n"
    "Assumption: open interest does not say who is long. \"Standard\" assumes dealers are long calls and short "
    "puts (customers sell calls and buy puts). \"Mirror\" flips it. Some services assume dealers sold every "
    "option; that is a third convention and it changes the picture. With your own positions (a dealer_pos "
    "column) no assumption is needed. The \"depends on positioning\" figure shows how far the total moves between "
    "conventions.\n\n"
    "Dotted lines: the same lens on the last recorded frame of the previous days, from your own recordings.";

// ---- earlier days

const std::vector<EarlierDayRows>& EarlierDaysCache::get(const fs::path& root, std::string_view underlying,
                                                         Time now) {
  // The file list is made on every call, even on a hit, because the key is built from it; a hit
  // saves only the reading of the files.
  const std::vector<recording::EarlierDayFile> files = recording::earlierDayFiles(root, underlying, now);
  // The first ten characters of the ISO time are the date, so the key changes at midnight UTC even
  // if the same files are picked.
  std::string key = std::string(underlying) + "|" + isoUtc(now).substr(0, 10);
  for (const auto& f : files) {
    std::error_code ec;
    const auto size = fs::file_size(f.file, ec);
    const auto mtime = fs::last_write_time(f.file, ec);
    key += "|" + f.file.string() + "|" + std::to_string(ec ? 0 : size) + "|" +
           std::to_string(ec ? 0 : mtime.time_since_epoch().count());
  }
  // The returned reference points into the cache: the next call that misses clears and refills the
  // vector behind it.
  if (filled_ && key == key_) return days_;
  days_.clear();
  for (const auto& f : files) {
    EarlierDayRows d{f.day, std::nullopt};
    ++reads_;
    try {
      d.rows = recording::readEarlierDay(f.file);
    } catch (const std::exception&) {
      // An unreadable day still takes its place in the list and is cached like the others, so it
      // is not tried again until the key changes.
      d.rows.reset();  // left out; the footnote names the day
    }
    days_.push_back(std::move(d));
  }
  key_ = std::move(key);
  filled_ = true;
  return days_;
}

namespace {

// The number in a cell whatever the column's type: doubles are read directly, other kinds are
// parsed from their text. A missing column, a none cell or text that is no number all give NaN, so
// callers need one check only.
double cellNumber(const PqTable& t, std::size_t row, std::size_t col) {
  if (col == PqTable::npos || t.isNone(row, col)) return kNaN;
  if (t.kind(col) == PqColumnKind::Double) return t.number(row, col);
  const auto v = parseNumericText(std::string(t.text(row, col)));
  return v ? *v : kNaN;
}

std::string cellText(const PqTable& t, std::size_t row, std::size_t col) {
  if (col == PqTable::npos || t.isNone(row, col)) return {};
  return t.cellText(row, col);
}

// NaN stands for both a series the dataset lacks and one shorter than the quotes, so compute() can
// ask for any Greek without testing for it first.
double seriesAt(const Dataset& d, std::string_view name, std::size_t i) {
  const std::vector<double>* s = d.seriesOf(name);
  return s != nullptr && i < s->size() ? (*s)[i] : kNaN;
}

// +1 for a call, −1 for a put, both reversed under the mirror.
double sideSign(bool call, Positioning p) {
  const double s = call ? 1.0 : -1.0;
  return p == Positioning::customerLong ? -s : s;
}

}  // namespace

StrikePlotModel StrikePlotModel::compute(const Dataset& dataset, std::string_view underlying, std::string_view lens,
                                         std::optional<std::string_view> expiry, Positioning positioning,
                                         GexCalc& calc, const std::vector<EarlierDayRows>& earlierDays) {
  StrikePlotModel m;
  m.synthetic = dataset.synthetic();
  m.nativeExposure = calc.native();
  m.set = exposureSet(dataset, underlying, expiry);
  // With no contracts selected, only the two flags are filled and the strike vectors stay empty.
  // Everything below relies on at least one contract: the spot is taken from the first, and the
  // walls index the strikes.
  if (m.set.empty()) return m;
  const auto& quotes = dataset.quotes();
  for (std::size_t i : m.set) m.strikes.push_back(quotes[i].strike);
  std::sort(m.strikes.begin(), m.strikes.end());
  m.strikes.erase(std::unique(m.strikes.begin(), m.strikes.end()), m.strikes.end());
  // Valid only for a strike that is in the list, which holds for every quote of the set since the
  // list was made from them. With strikes 95, 100 and 105, a quote at 100 gets index 1.
  const auto indexOf = [&](double k) {
    return static_cast<int32_t>(std::lower_bound(m.strikes.begin(), m.strikes.end(), k) - m.strikes.begin());
  };
  m.spot = quotes[m.set.front()].spot;
  const double S = m.spot;

  // From here j counts positions within the selected set, while i is the row in the whole dataset;
  // the arrays given to the calculator are all indexed by j.
  const std::size_t n = m.set.size();
  std::vector<double> gamma(n), delta(n), vanna(n), charm(n), oi(n);
  std::vector<int32_t> call(n), strikeIndex(n);
  std::vector<std::optional<double>> own(n);
  for (std::size_t j = 0; j < n; ++j) {
    const std::size_t i = m.set[j];
    const Quote& q = quotes[i];
    gamma[j] = seriesAt(dataset, "gamma", i);
    delta[j] = seriesAt(dataset, "delta", i);
    vanna[j] = seriesAt(dataset, "vanna", i);
    charm[j] = seriesAt(dataset, "charm", i);
    // A contract without open interest counts as zero, so it keeps its strike on the axis but adds
    // nothing to the drift.
    oi[j] = q.oi.value_or(0);
    call[j] = q.call ? 1 : 0;
    strikeIndex[j] = indexOf(q.strike);
    own[j] = q.dealerPos;
  }
  const auto count = static_cast<int32_t>(m.strikes.size());
  m.exposure = calc.exposure(gamma, delta, vanna, charm, oi, S, call, strikeIndex, count, engineCode(positioning),
                             own);
  m.total = m.exposure.exposure.totalGex;
  // The comparison run takes the opposite convention and passes no positions of the user's own, so
  // it measures the assumption alone.
  m.otherTotal = calc.exposure(gamma, delta, vanna, charm, oi, S, call, strikeIndex, count,
                               engineCode(otherConvention(positioning)), {})
                     .exposure.totalGex;
  // Relative to the size of the other total, so the sign tells the direction: 300 against -100
  // gives (300 + 100) / 100 = 4. A zero total leaves the spread unset rather than dividing by it.
  if (m.otherTotal != 0) m.spread = (m.total - m.otherTotal) / std::fabs(m.otherTotal);

  m.drift.assign(m.strikes.size(), 0.0);
  for (std::size_t j = 0; j < n; ++j) {
    const double speed = seriesAt(dataset, "speed", m.set[j]);
    // One NaN would spoil the sum of its whole strike, so a contract without a finite speed is
    // left out.
    if (!std::isfinite(speed)) continue;
    const double sign = sideSign(call[j] != 0, positioning);
    // Speed is the change of gamma per unit of spot. The factor S * S / 100 turns gamma into
    // dollars per 1% move and the last S / 100 is the 1% rise itself. A call with open interest
    // 10, speed 0.001 and spot 100 gives 10 * 100 * 0.001 * 100 * 100 = 100 dollars.
    m.drift[static_cast<std::size_t>(strikeIndex[j])] += sign * oi[j] * 100 * speed * S * S / 100 * S / 100;
  }

  const auto& c = m.exposure.calls;
  const auto& p = m.exposure.puts;
  const std::size_t ns = m.strikes.size();
  // Zeros are the default for lenses that draw a single bar, which goes into upper, and for
  // strikes the calculator returned no row for.
  m.upper.assign(ns, 0.0);
  m.lower.assign(ns, 0.0);
  // The columns used from each row are 0 for GEX, 2 for vanna, 3 for charm and 5 for open
  // interest; hoverRows reads the same ones.
  for (std::size_t s = 0; s < ns && s < c.size() && s < p.size(); ++s) {
    if (lens == "oi") {
      m.upper[s] = c[s][5];
      // Open interest is a plain count, so the put side is negated here to point down. The
      // exposure columns are copied with the sign they come with.
      m.lower[s] = -p[s][5];
    } else if (lens == "netoi") {
      m.upper[s] = c[s][5] - p[s][5];
    } else if (lens == "vex") {
      m.upper[s] = c[s][2];
      m.lower[s] = p[s][2];
    } else if (lens == "cex") {
      m.upper[s] = c[s][3];
      m.lower[s] = p[s][3];
    } else if (lens == "drift") {
      m.upper[s] = m.drift[s];
    } else {
      m.upper[s] = c[s][0];
      m.lower[s] = p[s][0];
    }
  }
  // Walls from GEX whatever the lens; strict comparisons keep the lowest strike on ties.
  std::size_t cw = 0, pw = 0;
  for (std::size_t s = 1; s < ns && s < c.size() && s < p.size(); ++s) {
    if (c[s][0] > c[cw][0]) cw = s;
    if (p[s][0] < p[pw][0]) pw = s;
  }
  m.callWall = m.strikes[cw];
  m.putWall = m.strikes[pw];

  // The recorded rows are read for strike, open interest, gamma, right and spot only, which is
  // enough for these three lenses. Under the others no earlier day is drawn, and none is reported
  // as unread either.
  if (lens == "gex" || lens == "oi" || lens == "netoi") {
    for (const EarlierDayRows& day : earlierDays) {
      if (!day.rows) {
        m.unreadDays.push_back(day.day);
        continue;
      }
      const PqTable& t = *day.rows;
      const std::size_t kc = t.columnIndex("strike"), oc = t.columnIndex("oi"), gc = t.columnIndex("gamma"),
                        rc = t.columnIndex("right"), sc = t.columnIndex("spot");
      // Earlier days are laid on today's strikes: a strike not recorded that day stays at zero,
      // and a recorded strike that is no longer listed is dropped.
      std::vector<double> values(ns, 0.0);
      for (std::size_t r = 0; r < t.rowCount(); ++r) {
        const double k = cellNumber(t, r, kc);
        const auto it = std::lower_bound(m.strikes.begin(), m.strikes.end(), k);
        // The match is exact. A missing strike arrives as NaN, which equals nothing, so its row is
        // skipped here too.
        if (it == m.strikes.end() || *it != k) continue;
        const std::size_t s = static_cast<std::size_t>(it - m.strikes.begin());
        double o = cellNumber(t, r, oc);
        if (!std::isfinite(o)) o = 0;
        const bool isCall = cellText(t, r, rc) == "C";
        double spot = cellNumber(t, r, sc);
        // The day's own recorded spot is preferred; today's is used only when the cell is missing.
        if (std::isnan(spot)) spot = S;
        if (lens == "gex") {
          const double g = cellNumber(t, r, gc);
          if (!std::isfinite(g)) continue;
          // The dollar gamma for a 1% move: open interest 10, gamma 0.02 and spot 100 give 10 *
          // 100 * 0.02 * 100 * 100 / 100 = 2000, negative for a put under the standard convention.
          values[s] += sideSign(isCall, positioning) * o * 100 * g * spot * spot / 100;
        } else {
          // Both open interest lenses get the net figure for earlier days: 500 calls and 300 puts
          // at a strike make one point at 200.
          values[s] += isCall ? o : -o;
        }
      }
      m.earlier.emplace_back(day.day, std::move(values));
    }
  }
  return m;
}

// An index beyond the calculated strikes gives no rows, which also covers an empty model.
std::vector<HoverRow> StrikePlotModel::hoverRows(std::size_t s) const {
  if (s >= exposure.calls.size() || s >= exposure.puts.size()) return {};
  const auto& c = exposure.calls[s];
  const auto& p = exposure.puts[s];
  const auto tone = [](double v) { return v >= 0 ? RowTone::accent : RowTone::bad; };
  return {{"Call OI", fmtInt(static_cast<int64_t>(std::llround(c[5]))), RowTone::ok},
          {"Put OI", fmtInt(static_cast<int64_t>(std::llround(p[5]))), RowTone::bad},
          {"Call GEX", money(c[0]), tone(c[0])},
          {"Put GEX", money(p[0]), tone(p[0])},
          {"Vanna", money(c[2] + p[2]), RowTone::ink2},
          {"Charm / day", money(c[3] + p[3]), RowTone::ink2},
          {"Click", "open in the chain", RowTone::ink3}};
}

// Names the convention compared against, not the one in use. A ratio of 4 under standard reads
// "400% vs mirror".
std::string StrikePlotModel::spreadText(Positioning positioning) const {
  if (!spread || !std::isfinite(*spread)) return "\xE2\x80\x93";
  return tnFixed(*spread * 100, 0) + "% vs " + (positioning == Positioning::standard ? "mirror" : "standard");
}

std::string StrikePlotModel::footnote(Positioning positioning) const {
  std::string t = description(positioning).toStdString() +
                  ". Open interest does not say who is long; the mirror changes the sign of every bar. Greeks: the "
                  "engine's, American where the contract is. ";
  t += nativeExposure ? "Exposure: engine module."
                      : "Exposure: the module's published formulas (engine without the gex module).";
  if (synthetic) t += " Synthetic open interest.";
  for (const std::string& day : unreadDays) t += " The recording of " + day + " could not be read.";
  return t;
}

// ---- zero-gamma flip

std::string flipKey(const Dataset& dataset, std::string_view underlying, std::optional<std::string_view> expiry,
                    Positioning positioning) {
  // The load time is part of the key, so the same dataset name loaded again at another time does
  // not match an answer found for the earlier load.
  return dataset.name() + "/" + std::string(underlying) + "/" + std::string(expiry.value_or("")) + "/" +
         positioningText(positioning) + "/" + isoUtc(dataset.loadTime(), 3);
}

std::vector<double> flipSpots(double spot) {
  std::vector<double> out;
  out.reserve(41);
  // Steps of 0.5% from 90% to 110%. For a spot of 100 that is 90, 90.5 and so on to 110, with
  // today's spot in the middle at i = 20.
  for (int i = 0; i <= 40; ++i) out.push_back(spot * (0.9 + i * 0.2 / 40));
  return out;
}

std::optional<GridSpec> flipSpec(const Dataset& dataset, const std::vector<std::size_t>& set, double spot,
                                 Positioning positioning) {
  const std::vector<double>* iv = dataset.seriesOf("iv");
  if (iv == nullptr || set.empty()) return std::nullopt;
  GridSpec spec;
  for (std::size_t i : set) {
    spec.quotes.push_back(dataset.quotes()[i]);
    // quotes and iv must stay the same length and order, so a row beyond the end of the series
    // gets NaN instead of being left out.
    spec.iv.push_back(i < iv->size() ? (*iv)[i] : kNaN);
  }
  spec.spots = flipSpots(spot);
  // A single time point and no volatility shift leave spot as the only axis of the grid.
  spec.hours = {0.0};
  spec.hoursToClose = 0;
  spec.volShift = 0;
  spec.positioning = engineCode(positioning);
  spec.finalFlag = true;
  return spec;
}

std::optional<double> computeFlip(const std::vector<double>& spots, const std::vector<double>& g) {
  const auto sign = [](double x) { return x > 0 ? 1 : x < 0 ? -1 : 0; };
  const std::size_t n = std::min(spots.size(), g.size());
  for (std::size_t j = 1; j < n; ++j) {
    if (sign(g[j - 1]) != sign(g[j])) {
      if (g[j - 1] == g[j]) return spots[j - 1];
      // The straight line between the two points is solved for zero. With -30 at 98 and 10 at 100
      // the result is 98 + 2 * (-30) / (-40) = 99.5. Later crossings are ignored.
      return spots[j - 1] + (spots[j] - spots[j - 1]) * g[j - 1] / (g[j - 1] - g[j]);
    }
  }
  return std::nullopt;
}

}  // namespace tn::desk
