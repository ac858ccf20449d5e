/*
 * Computes technical indicators over a chart's bars and keeps their drawn columns current as bars
 * change. A static table and the function's catalogue entry decide where a study goes and how its
 * outputs look; attach() turns that into panes, bands, lines, histograms or markers that share the
 * output columns. Values come from a full batch, run on a worker for long series, and afterwards
 * from a stream fed with completed bars that peeks at the forming one. The counters seen_, fed_
 * and generation_ tie those two paths together, so every rebuild resets them along with the
 * stream. EngineHeikinAshi follows the same scheme but writes candles into its own bars.
 */
#include "tn_charts_finance/studies.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <map>

#include "tn_design_system/clock.h"

namespace tn {

using detail::StudyDraw;
using detail::StudyOutStyle;
using detail::StudySpec;

namespace {

// Stands for a missing value: an absent quote column, or a forming bar that is deliberately left
// blank.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Built once on first use and never freed, so pointers handed out by studySpec() stay valid until
// the process ends. The transparent comparator lets a string_view be looked up without building a
// std::string.
const std::map<std::string, StudySpec, std::less<>>& table() {
  static const auto* t = [] {
    auto* m = new std::map<std::string, StudySpec, std::less<>>();
    using D = StudyDraw;
    // Each name gets its own copy of the spec. Fields run in the order place, styles, min, max,
    // levels, zero line, and an empty place or style list leaves that choice to defaultPlace() or
    // attach().
    auto put = [&](std::initializer_list<const char*> names, const StudySpec& s) {
      for (const char* n : names) (*m)[n] = s;
    };
    const auto overlay = StudyPlace::overlay;
    // Styles are matched to outputs by position. Outputs 0 and 2 are the two edges of one band and
    // output 1 is the line between them, so the order must follow the engine's output order.
    put({"BBANDS", "KC", "DONCHIAN", "ACCBANDS"},
        {overlay, std::vector<StudyOutStyle>{{D::band, 0}, {D::line, 1}, {D::band, 0}}, {}, {}, {}, false});
    put({"SAR", "SAREXT"}, {overlay, std::vector<StudyOutStyle>{{D::dots, -1}}, {}, {}, {}, false});
    // Outputs 2 and 3 form a filled band without visible edges; the other three are plain lines.
    // The second number of each style is a colour slot relative to the series already on the
    // chart.
    put({"ICHIMOKU"}, {overlay,
                       std::vector<StudyOutStyle>{
                           {D::line, 0}, {D::line, 1}, {D::bandFill, 3}, {D::bandFill, 2}, {D::line, 4}},
                       {},
                       {},
                       {},
                       false});
    // Hidden outputs are still computed and stored; they only get no series. With one visible
    // output left, the line is titled with the full study label.
    put({"SUPERTREND"},
        {overlay, std::vector<StudyOutStyle>{{D::line, -1}, {D::hidden, -1}}, {}, {}, {}, false});
    put({"ZIGZAG"}, {overlay,
                     std::vector<StudyOutStyle>{{D::line, -1}, {D::hidden, -1}, {D::hidden, -1}},
                     {},
                     {},
                     {},
                     false});
    put({"HA"}, {overlay,
                 std::vector<StudyOutStyle>{{D::hidden, -1}, {D::hidden, -1}, {D::hidden, -1}, {D::line, -1}},
                 {},
                 {},
                 {},
                 false});
    put({"CKSP", "MAMA", "VWAP", "TWAP", "MEDPRICE", "TYPPRICE", "WCLPRICE", "AVGPRICE", "LINEARREG", "TSF",
         "MEDIAN"},
        {overlay, {}, {}, {}, {}, false});
    put({"AVGDEV"}, {StudyPlace::pane, {}, {}, {}, {}, false});
    // With no place given, the function's group decides between overlay and pane. The fixed range
    // and the levels take effect only when the study gets its own pane.
    put({"RSI", "ULTOSC", "AROON"}, {{}, {}, 0.0, 100.0, {30, 70}, false});
    put({"STOCH", "STOCHF", "STOCHRSI", "MFI"}, {{}, {}, 0.0, 100.0, {20, 80}, false});
    put({"ADX", "ADXR"}, {{}, {}, 0.0, 100.0, {25}, false});
    put({"DX", "PLUS_DI", "MINUS_DI", "IVRANK"}, {{}, {}, 0.0, 100.0, {}, false});
    put({"AROONOSC"}, {{}, {}, -100.0, 100.0, {}, true});
    put({"CHOP"}, {{}, {}, 0.0, 100.0, {38.2, 61.8}, false});
    put({"STC"}, {{}, {}, 0.0, 100.0, {25, 75}, false});
    put({"CRSI"}, {{}, {}, 0.0, 100.0, {10, 90}, false});
    put({"WILLR"}, {{}, {}, -100.0, 0.0, {-80, -20}, false});
    put({"CMO"}, {{}, {}, -100.0, 100.0, {-50, 50}, true});
    put({"CCI"}, {{}, {}, {}, {}, {-100, 100}, true});
    put({"MACD", "MACDEXT", "MACDFIX"},
        {{}, std::vector<StudyOutStyle>{{D::line, 0}, {D::line, 1}, {D::hist, -1}}, {}, {}, {}, true});
    put({"PPO", "APO", "MOM", "ROC", "ROCP", "TRIX", "TSI", "DPO", "SQZMOM"}, {{}, {}, {}, {}, {}, true});
    put({"AO", "AC", "BOP"}, {{}, std::vector<StudyOutStyle>{{D::hist, -1}}, {}, {}, {}, true});
    put({"PERCENTB"}, {{}, {}, {}, {}, {0, 1}, false});
    return m;
  }();
  return *t;
}

// Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3. NaN and infinities become 0, which
// means the engine never receives a non-finite price from this helper.
double roundHalfAway(double v) {
  return std::isfinite(v) ? std::round(v) : 0.0;
}

// A bar starts a new session on a gap or a day, month or year boundary.
bool startsSession(const TnBars& bars, int64_t i) {
  // The top bit is tested apart from the lower seven. A weight of 7 does not start a session, 8
  // does, and 130 (128 + 2) does through the top bit alone.
  const uint8_t w = bars.weightBuf().data()[i];
  return (w & 128) != 0 || (w & 127) > 7;
}

// Numbers the panes so that two studies of the same function get different ids, such as
// "study:RSI:1" and "study:RSI:2".
std::atomic<uint64_t> paneCounter{0};

// The engine's Heikin-Ashi outputs over the first n bars, prices in ticks of 1/100.
std::vector<std::vector<double>> heikinAshiBatch(TaBackend& backend, const TnBars& source, int64_t n) {
  TaInputs in;
  in.count = n;
  auto col = [&](const tn::F64Buf& b) {
    return ticksOf(std::span<const double>(b.data(), static_cast<size_t>(b.length())), 100, n);
  };
  in.columns["open"] = col(source.open());
  in.columns["high"] = col(source.high());
  in.columns["low"] = col(source.low());
  in.columns["close"] = col(source.close());
  return backend.computeSync("HA", in);
}

}  // namespace

std::string toString(StudyPlace p) {
  switch (p) {
    case StudyPlace::overlay:
      return "StudyPlace.overlay";
    case StudyPlace::pane:
      return "StudyPlace.pane";
    case StudyPlace::markers:
      return "StudyPlace.markers";
  }
  return "StudyPlace.overlay";
}

// Returns null for a function without an entry; callers then fall back to rules based on its group
// and output names.
const StudySpec* detail::studySpec(std::string_view name) {
  const auto& t = table();
  const auto it = t.find(name);
  return it == t.end() ? nullptr : &it->second;
}

std::string detail::outputName(const TaFunctionInfo& fn, const TaParams& params, size_t i) {
  static const std::map<std::string, std::string, std::less<>> names = {
      {"upperband", "Upper"},    {"middleband", "Middle"},  {"lowerband", "Lower"},
      {"macd", "MACD"},          {"macdsignal", "Signal"},  {"macdhist", "Hist"},
      {"slowk", "%K"},           {"fastk", "%K"},           {"slowd", "%D"},
      {"fastd", "%D"},           {"tenkansen", "Tenkan"},   {"kijunsen", "Kijun"},
      {"senkouspana", "Span A"}, {"senkouspanb", "Span B"}, {"chikouspan", "Chikou"},
      {"aroonup", "Up"},         {"aroondown", "Down"},     {"plusvi", "+VI"},
      {"minusvi", "\u2212VI"},   {"bullpower", "Bull"},     {"bearpower", "Bear"},
      {"mama", "MAMA"},          {"fama", "FAMA"},          {"highstop", "High stop"},
      {"lowstop", "Low stop"},   {"smisignal", "Signal"},   {"kvosignal", "Signal"}};
  // An index past the listed outputs is treated like an unnamed output and gets the study label
  // instead of failing.
  const std::string name = i < fn.outputs.size() ? fn.outputs[i].name : std::string();
  if (name.empty() || name == "real") return studyLabel(fn, params);
  const auto it = names.find(name);
  if (it != names.end()) return it->second;
  // Names outside the map only get a capital first letter, so "trend" becomes "Trend". The name
  // cannot be empty here, and the unsigned cast is needed because toupper is undefined for
  // negative char values.
  std::string s = name;
  s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

// The table wins over the group, which is how AVGDEV can be sent to a pane whatever group the
// engine lists it in.
StudyPlace defaultPlace(const TaFunctionInfo& fn) {
  if (const StudySpec* s = detail::studySpec(fn.name); s != nullptr && s->place) return *s->place;
  if (fn.group == "Pattern Recognition") return StudyPlace::markers;
  if (fn.group == "Overlap Studies") return StudyPlace::overlay;
  return StudyPlace::pane;
}

std::string shortestText(double v) {
  // Whole numbers take the integer route because the shortest form of a double may be scientific:
  // 100000 would come out as "1e+05". The 1e15 bound keeps the cast well inside int64 range.
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(v));
    return std::string(buf, r.ptr);
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  // "2.5e+20" → "2.5e20", "1e-07" → "1e-7".
  const auto e = s.find('e');
  if (e != std::string::npos) {
    // Split at the exponent, drop a plus sign and leading zeros, then join again. "1e-07" splits
    // into "1" and "-07", the sign is kept aside, and "07" shrinks to "7"; at least one digit is
    // always left.
    std::string mant = s.substr(0, e), exp = s.substr(e + 1);
    std::string sign;
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
      if (exp[0] == '-') sign = "-";
      exp.erase(0, 1);
    }
    while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
    s = mant + "e" + sign + exp;
  }
  return s;
}

// Lists parameters in catalogue order, not in the order of the caller's map, and fills gaps with
// defaults: an RSI with one period parameter of 14 reads "RSI 14". Moving-average type parameters
// are left out, and names the function does not know are ignored.
std::string studyLabel(const TaFunctionInfo& fn, const TaParams& params) {
  std::string label = fn.name;
  for (const TaParamInfo& p : fn.params) {
    if (p.kind == "matype") continue;
    const auto it = params.find(p.name);
    label += " " + shortestText(it != params.end() ? it->second : p.defaultValue);
  }
  return label;
}

bool chartable(const TaFunctionInfo& fn, bool hasQuotes) {
  // rawInputs() builds no column for these inputs, so a function that reads one of them cannot be
  // fed from bars.
  for (const char* c : {"x1", "real0", "real1", "periods"})
    if (fn.reads(c)) return false;
  if (!hasQuotes)
    for (const char* c : {"bid", "ask", "bid_size", "ask_size"})
      if (fn.reads(c)) return false;
  return true;
}

// The result has exactly n entries: surplus values are cut, missing ones stay 0, and a negative n
// gives an empty vector. Rounding removes binary residue: 0.29 * 100 is 28.999999999999996 and
// becomes 29.
std::vector<double> ticksOf(std::span<const double> values, int64_t scale, int64_t n) {
  std::vector<double> out(static_cast<size_t>(std::max<int64_t>(n, 0)), 0.0);
  const auto m = std::min<int64_t>(n, static_cast<int64_t>(values.size()));
  for (int64_t j = 0; j < m; ++j)
    out[static_cast<size_t>(j)] = roundHalfAway(values[j] * static_cast<double>(scale));
  return out;
}

// Numbers the sessions from 0, going up by one at each boundary. Bar 0 belongs to session 0
// whatever its weight; setBar() applies the same rule, so stream and batch see equal session
// numbers.
std::vector<int32_t> sessionsOf(const TnBars& bars) {
  const int64_t n = bars.count();
  std::vector<int32_t> s(static_cast<size_t>(n), 0);
  for (int64_t i = 1; i < n; ++i)
    s[static_cast<size_t>(i)] = s[static_cast<size_t>(i - 1)] + (startsSession(bars, i) ? 1 : 0);
  return s;
}

// ---- TnStudy ------------------------------------------------------------------------------------------

std::unique_ptr<TnStudy> TnStudy::add(std::shared_ptr<TaBackend> backend, TnChartController& controller,
                                      std::shared_ptr<TnBars> bars, std::string_view name, TaParams params,
                                      TnChartPane& pane, std::optional<StudyPlace> place,
                                      std::optional<StudyQuotes> quotes) {
  // The pointer remains usable after the backend is moved below, because the study then holds the
  // backend. The entry is also copied into fn_ for later use.
  const TaFunctionInfo* fn = backend->find(name);
  if (fn == nullptr) throw TaException(-2, "This engine has no " + std::string(name));
  std::unique_ptr<TnStudy> s(new TnStudy());
  s->backend_ = std::move(backend);
  s->controller_ = &controller;
  s->bars_ = std::move(bars);
  s->fn_ = *fn;
  s->params_ = std::move(params);
  s->place_ = place.value_or(defaultPlace(*fn));
  s->quotes_ = std::move(quotes);
  // At least one slot is kept even if the catalogue lists no outputs. The output columns are
  // shared with the series made in attach(), so later changes are made in place and never by
  // replacing a column.
  s->out_.assign(std::max<size_t>(fn->outputs.size(), 1), kNaN);
  for (size_t i = 0; i < fn->outputs.size(); ++i) s->outputs_.push_back(std::make_shared<TnValues>());
  // All or nothing: a throw part-way (a chart signal, an allocation) takes back every pane, series and
  // subscription the study had made, so the caller's chart is as it was.
  try {
    // The order matters: the series exist before values are loaded, and the listener comes last so
    // that no bar change reaches a half-built study. An engine error of type std::exception does
    // not undo the add, since recompute() stores it in error_.
    s->attach(pane);
    s->recompute();
    // The listener holds a plain pointer, so it must be gone before the study is; remove(), which
    // the destructor also calls, takes care of that.
    TnStudy* raw = s.get();
    s->listener_ = s->bars_->addListener([raw] { raw->onBars(); });
  } catch (...) {
    s->remove();
    throw;
  }
  return s;
}

TnStudy::~TnStudy() {
  remove();
}

void TnStudy::attach(TnChartPane& given) {
  const StudySpec* spec = detail::studySpec(fn_.name);
  std::vector<StudyOutStyle> styles;
  if (spec != nullptr && spec->styles) {
    styles = *spec->styles;
  } else {
    // Without a listed style, an output whose name contains "hist" becomes a histogram and any
    // other a line. Slot -1 means that the output's own index is used.
    for (const TaOutputInfo& o : fn_.outputs)
      styles.push_back({o.name.find("hist") != std::string::npos ? StudyDraw::hist : StudyDraw::line, -1});
  }
  const std::string label = studyLabel(fn_, params_);
  const QString qlabel = QString::fromUtf8(label);
  // Markers go on the caller's pane and need no value series, so nothing below applies.
  // toMarkers() fills them after each batch.
  if (place_ == StudyPlace::markers) {
    markers_ = std::make_shared<TnMarkers>(bars_, QString::fromUtf8(fn_.hint));
    pane_ = &given;
    given.add(markers_);
    return;
  }
  TnChartPane* pane = &given;
  if (place_ == StudyPlace::pane) {
    TnPriceScale::Options o;
    o.topMargin = 0.1;
    o.bottomMargin = 0.1;
    if (spec != nullptr) {
      o.fixedMin = spec->min;
      o.fixedMax = spec->max;
    }
    o.autoFit = true;
    TnPaneOptions po;
    // The id is kept in a local as well, because it is the only way to find the pane again if
    // addPane() throws.
    po.id = QString::fromUtf8("study:" + fn_.name + ":" + std::to_string(++paneCounter));
    po.weight = 1.0;
    const QString id = po.id;
    try {
      pane = &controller_->addPane(TnPriceScale(o), qlabel, po);
    } catch (...) {
      // The pane may have joined the chart before its structure signal threw.
      pane_ = controller_->paneById(id);
      // Ownership is claimed only if the pane really joined the chart; remove() then deletes it
      // while the exception travels up through add().
      ownPane_ = pane_ != nullptr;
      throw;
    }
    pane_ = pane;
    ownPane_ = true;
    if (spec != nullptr) {
      for (double level : spec->levels) pane->addLine(TnPriceLine{level, true});
      if (spec->zeroLine) pane->addLine(TnPriceLine{0, false});
    }
  }
  pane_ = pane;
  // Counts the slotted series over all panes so that new ones get slots after them. Histograms
  // carry slot -1 and do not count.
  int base = 0;
  for (const auto& p : controller_->panes())
    for (const auto& s : p->series)
      if (s->slot >= 0) ++base;
  // The table and the engine may disagree on the number of outputs; only positions that exist in
  // both are used, so neither list is read past its end.
  const size_t considered = std::min(fn_.outputs.size(), styles.size());
  std::vector<size_t> bands;
  size_t visible = 0;
  for (size_t i = 0; i < considered; ++i) {
    const StudyDraw d = styles[i].draw;
    if (d == StudyDraw::band || d == StudyDraw::bandFill) bands.push_back(i);
    // A fill has no line of its own and does not count as visible. The count only decides the
    // titles: a single visible output takes the whole study label, several take their output
    // names.
    if (d != StudyDraw::hidden && d != StudyDraw::bandFill) ++visible;
  }
  const bool own = place_ == StudyPlace::pane;
  const std::optional<int> decimals = own ? std::optional<int>(2) : std::nullopt;
  // Only the first and last band outputs are paired, and the band takes the first one's slot. For
  // BBANDS on a chart with base 2, the band gets slot 3 and the middle line slot 4.
  if (bands.size() >= 2) {
    const size_t first = bands.front(), last = bands.back();
    TnBandOptions bo;
    bo.upperLabel = QString::fromUtf8(detail::outputName(fn_, params_, first));
    bo.lowerLabel = QString::fromUtf8(detail::outputName(fn_, params_, last));
    bo.quotes = false;
    // Both edge colours are fully transparent, so the edges themselves do not show.
    if (styles[first].draw == StudyDraw::bandFill) {
      bo.upperColor = QColor(0, 0, 0, 0);
      bo.lowerColor = QColor(0, 0, 0, 0);
    }
    auto band = std::make_shared<TnBand>(outputs_[first], outputs_[last], qlabel, bo);
    band->slot = base + std::max(styles[first].slot, 0) + 1;
    series_.push_back(band);
    pane->add(band);
  }
  for (size_t i = 0; i < considered; ++i) {
    const StudyOutStyle st = styles[i];
    const QString title = visible == 1 ? qlabel : QString::fromUtf8(detail::outputName(fn_, params_, i));
    // Slots here start at base + 1. With base 2 and no listed slot, output 0 gets slot 3 and
    // output 1 gets slot 4.
    const int slot = base + (st.slot >= 0 ? st.slot : static_cast<int>(i)) + 1;
    std::shared_ptr<TnChartSeries> made;
    // A band output that has no partner is drawn as an ordinary line. Paired band outputs, fills
    // and hidden outputs leave made empty and add nothing.
    if (st.draw == StudyDraw::line || st.draw == StudyDraw::dots ||
        (st.draw == StudyDraw::band && bands.size() < 2)) {
      TnLineOptions lo;
      lo.width = st.draw == StudyDraw::dots ? 1.5 : st.draw == StudyDraw::band ? 1.2 : 1.4;
      lo.dots = st.draw == StudyDraw::dots;
      lo.decimals = decimals;
      made = std::make_shared<TnLine>(outputs_[i], title, lo);
      made->slot = slot;
    } else if (st.draw == StudyDraw::hist) {
      TnValueOptions vo;
      vo.decimals = decimals;
      made = std::make_shared<TnHistogram>(outputs_[i], title, vo);
      made->slot = -1;
    }
    if (made) {
      made->decimals = decimals;
      series_.push_back(made);
      pane->add(made);
    }
  }
}

// Copies only the columns the function reads, still in price units. Each column is exactly n long,
// with zeros where the bars or quotes are shorter, and "x0" is supplied as the close.
TaInputs TnStudy::rawInputs(int64_t n) const {
  TaInputs in;
  in.count = n;
  in.scale = 100;
  auto col = [&](const tn::F64Buf& b) {
    std::vector<double> out(static_cast<size_t>(std::max<int64_t>(n, 0)), 0.0);
    std::copy_n(b.data(), static_cast<size_t>(std::min<int64_t>(n, b.length())), out.begin());
    return out;
  };
  for (const std::string& name : fn_.inputs) {
    if (name == "open")
      in.columns["open"] = col(bars_->open());
    else if (name == "high")
      in.columns["high"] = col(bars_->high());
    else if (name == "low")
      in.columns["low"] = col(bars_->low());
    else if (name == "close" || name == "x0")
      in.columns["close"] = col(bars_->close());
    else if (name == "volume")
      in.columns["volume"] = col(bars_->volume());
    else if ((name == "bid" || name == "ask") && quotes_) {
      // A quote side that was not supplied gets no column at all, rather than a column of zeros.
      const auto& v = name == "bid" ? quotes_->bid : quotes_->ask;
      if (v) in.columns[name] = col(v->data());
    }
  }
  if (fn_.reads("session")) in.sessions = sessionsOf(*bars_);
  return in;
}

// Prices are multiplied by the scale, while volume is only rounded to whole units. It works on its
// argument alone, so the worker can call it without touching the study.
void TnStudy::toTicks(TaInputs& in) {
  for (auto& [name, values] : in.columns) {
    const double scale = name == "volume" ? 1.0 : static_cast<double>(in.scale);
    for (double& v : values) v = roundHalfAway(v * scale);
  }
}

TaInputs TnStudy::inputs(int64_t n) const {
  TaInputs in = rawInputs(n);
  toTicks(in);
  return in;
}

// fed_ and streamSession_ describe the position of the current stream and must be reset with it;
// the next stream is fed again from bar 0.
void TnStudy::closeStream() {
  if (stream_) stream_->close();
  stream_.reset();
  fed_ = 0;
  streamSession_ = 0;
}

void TnStudy::recompute() {
  const int64_t n = bars_->count();
  // The state is recorded before the calculation, so it is up to date even if the batch fails.
  // onBarsUnchecked() then retries once the bar count changes or the bars are replaced, not on
  // every tick.
  seen_ = n;
  generation_ = bars_->generation();
  minGap_ = bars_->minGap();
  closeStream();
  if (n == 0) {
    for (auto& o : outputs_) o->load({});
    error_.reset();
    if (markers_) markers_->clear();
    return;
  }
  try {
    auto results = backend_->computeSync(fn_.name, inputs(n), params_);
    for (size_t i = 0; i < outputs_.size() && i < results.size(); ++i) outputs_[i]->load(results[i]);
    error_.reset();
    toMarkers();
  } catch (const std::exception& e) {
    error_ = e.what();
  }
}

// Long series go to the worker so that the event loop is not held up; shorter ones are ready on
// return.
void TnStudy::recomputeAny() {
  if (bars_->count() >= kAsyncBars)
    recomputeLater();
  else
    recompute();
}

void TnStudy::recomputeLater() {
  if (QCoreApplication::instance() == nullptr) return recompute();  // no event loop to answer on
  const int64_t n = bars_->count();
  seen_ = n;
  generation_ = bars_->generation();
  minGap_ = bars_->minGap();
  closeStream();
  error_.reset();
  // The old series' values belong to other bars: nothing is drawn until the batch is back.
  for (auto& o : outputs_) o->load({});
  if (markers_) markers_->clear();
  // The columns are copied on a later turn of the event loop: every study of the chart copies its own, and
  // together they would lengthen the turn that brought the new bars.
  batch_.begin([this] { startBatch(); });
}

void TnStudy::startBatch() {
  // Carries either the finished columns or an error text from the worker back to the study.
  struct Made {
    std::vector<std::unique_ptr<TnValues>> outputs;
    std::optional<std::string> error;
  };
  // Only the copy of the columns is made here; their conversion to ticks runs on the worker, and the output
  // columns are made whole there too (with their pyramids), so the study takes them in one step.
  batch_.run<std::shared_ptr<Made>>(
      [backend = backend_, name = fn_.name, in = rawInputs(seen_), params = params_]() mutable {
        // The worker uses only captured copies and the shared backend, never the study itself.
        // Exceptions are turned into text here and travel back in the result.
        auto made = std::make_shared<Made>();
        try {
          toTicks(in);
          for (const std::vector<double>& r : backend->computeSync(name, in, params)) {
            made->outputs.push_back(std::make_unique<TnValues>());
            made->outputs.back()->load(r);
          }
        } catch (const std::exception& e) {
          made->error = e.what();
        } catch (...) {
          made->error = "Indicator error";
        }
        return made;
      },
      [this](std::shared_ptr<Made>& made) {
        // Also clears an earlier error when the batch succeeded.
        error_ = made->error;
        if (!made->error)
          for (size_t i = 0; i < outputs_.size() && i < made->outputs.size(); ++i)
            outputs_[i]->adopt(std::move(*made->outputs[i]));
        // Runs after a failure too: recomputeLater() emptied the outputs, so the marker list
        // simply ends up empty.
        toMarkers();
        if (!controller_->isDisposed()) controller_->repaint();
      });
}

// Loads bar i into bar_ in the same ticks as a batch. It may also advance streamSession_, so bars
// must be passed in order and once each, unless the caller restores the session as peekForming()
// does.
void TnStudy::setBar(int64_t i) {
  bar_.open = roundHalfAway(bars_->open().data()[i] * 100);
  bar_.high = roundHalfAway(bars_->high().data()[i] * 100);
  bar_.low = roundHalfAway(bars_->low().data()[i] * 100);
  bar_.close = roundHalfAway(bars_->close().data()[i] * 100);
  bar_.volume = roundHalfAway(bars_->volume().data()[i]);
  if (quotes_) {
    // A missing side is NaN, whereas a non-finite quote in an existing column is rounded to 0.
    bar_.bid = quotes_->bid ? roundHalfAway(quotes_->bid->at(i) * 100) : kNaN;
    bar_.ask = quotes_->ask ? roundHalfAway(quotes_->ask->at(i) * 100) : kNaN;
  }
  if (i > 0 && startsSession(*bars_, i)) ++streamSession_;
  bar_.session = streamSession_;
}

bool TnStudy::peekForming(int64_t last) {
  // The stream holds every completed bar, so the forming bar's value is one look ahead: the same value as a
  // batch over all bars, without recomputing the whole series each tick.
  if (!stream_ || fed_ != last) return false;
  // setBar() counts a session boundary each time it sees one, and the forming bar is looked at
  // many times. With the session at 4 and a boundary on this bar, the peek sees 5 and the counter
  // returns to 4; otherwise it would climb with every tick.
  const int32_t session = streamSession_;
  try {
    setBar(last);
    streamSession_ = session;
    stream_->peek(bar_, out_);
  } catch (...) {
    streamSession_ = session;
    return false;
  }
  for (size_t i = 0; i < outputs_.size(); ++i) outputs_[i]->set(last, out_[i]);
  return true;
}

void TnStudy::onBars() {
  // Runs inside the bars' notification: nothing may escape to the code that changed the bars.
  try {
    onBarsUnchecked();
  } catch (const std::exception& e) {
    // The stream may have stopped between two bars, so it is dropped; a later one replays all
    // completed bars.
    closeStream();
    error_ = e.what();
  } catch (...) {
    closeStream();
    error_ = "Indicator error";
  }
}

void TnStudy::onBarsUnchecked() {
  const int64_t n = bars_->count();
  // A batch on a worker is for bars that are gone or still coming: its answer looks again.
  if (batch_.running()) return;
  // Another series loaded (or cleared) in place of the old: every value may be stale.
  const bool replaced =
      bars_->generation() != generation_ || (fn_.reads("session") && n > seen_ && bars_->minGap() != minGap_);
  if (replaced) {
    recomputeAny();
    return;
  }
  // Fewer bars than before means that the computed tail is out of date, so everything is redone.
  // After an error with an unchanged count nothing is tried, which avoids repeating a failing
  // batch on each tick.
  if (n < seen_ || error_) {
    if (n != seen_) recompute();
    return;
  }
  const int64_t last = n - 1;
  if (n > seen_) {
    if (!stream_) {
      if (!fn_.streams()) {
        recompute();
        return;
      }
      stream_ = backend_->stream(fn_.name, 100, params_);
      fed_ = 0;
      streamSession_ = 0;
    }
    // Feeds every completed bar but not the last one, which may still change. With seen_ 100 and n
    // 101, a new stream takes bars 0 to 99 and only bar 99 is written: it was forming at the last
    // pass, while earlier values are already final.
    while (fed_ < last) {
      setBar(fed_);
      stream_->update(bar_, out_);
      if (fed_ >= seen_ - 1)
        for (size_t i = 0; i < outputs_.size(); ++i) outputs_[i]->set(fed_, out_[i]);
      ++fed_;
    }
    seen_ = n;
    // Ticks inside the forming bar do not come here, so the markers are rebuilt only when bars are
    // added.
    if (markers_) toMarkers();
  }
  // Above this length the forming bar is not calculated on each tick; its point, if there is one,
  // is blanked until the bar completes.
  if (n > kFormingLimit) {
    for (auto& o : outputs_)
      if (o->length() >= n) o->set(last, kNaN);
  } else if (TnClock::nowUs() - lastBatch_ >= kThrottleUs) {
    // Stamped before the calculation, so a failed attempt also counts towards the throttle.
    lastBatch_ = TnClock::nowUs();
    if (peekForming(last)) return;
    try {
      // Fallback when no stream stands right before the forming bar: the whole series is computed,
      // but only its last value is taken over.
      auto results = backend_->computeSync(fn_.name, inputs(n), params_);
      for (size_t i = 0; i < outputs_.size() && i < results.size(); ++i)
        outputs_[i]->set(last, results[i][static_cast<size_t>(last)]);
    } catch (...) {
      // The forming bar keeps its last value until the next batch.
    }
  }
}

// Uses only the first output. A value of 100 puts an up arrow below the bar, -100 a down arrow
// above it, and zero or a non-finite value gives no marker. The list is cleared first, so a
// rebuild does not add duplicates.
void TnStudy::toMarkers() {
  if (!markers_) return;
  markers_->clear();
  if (outputs_.empty()) return;
  const auto& v = outputs_.front();
  std::vector<TnMarker> list;
  const int64_t n = std::min(v->length(), bars_->count());
  const QString hint = QString::fromUtf8(fn_.hint);
  for (int64_t i = 0; i < n; ++i) {
    const double x = v->at(i);
    if (!std::isfinite(x) || x == 0) continue;
    TnMarker m;
    m.time = bars_->time(i);
    m.kind = x > 0 ? TnMarkerKind::buy : TnMarkerKind::sell;
    m.shape = x > 0 ? TnMarkerShape::arrowUp : TnMarkerShape::arrowDown;
    m.place = x > 0 ? TnMarkerPlace::belowBar : TnMarkerPlace::aboveBar;
    m.tooltip = hint + (x > 0 ? QStringLiteral(" (bullish)") : QStringLiteral(" (bearish)"));
    m.size = 0.7;
    list.push_back(std::move(m));
  }
  markers_->addAll(std::move(list));
}

void TnStudy::remove() noexcept {
  // Each step stands alone: a chart signal that throws (the chart's own listeners) stops neither the
  // steps after it nor the caller, and each removal has updated the pane before it signals.
  auto quietly = [](auto&& step) {
    try {
      step();
    } catch (...) {
    }
  };
  // The listener goes first, so bar changes during the rest of the removal no longer reach this
  // study.
  if (listener_) {
    quietly([&] { bars_->removeListener(*listener_); });
    listener_.reset();
  }
  quietly([&] { closeStream(); });
  // pane_ is cleared before any chart call. A second or nested remove() therefore stops at the
  // check below, which also covers a study that never got as far as a pane.
  TnChartPane* pane = pane_;
  pane_ = nullptr;
  if (pane == nullptr || controller_->isDisposed()) {
    series_.clear();
    return;
  }
  auto take = [&](const std::shared_ptr<TnChartSeries>& x) {
    quietly([&] { pane->remove(x); });
    // If the series is still listed after a failed removal, at least its subscription is cut.
    if (std::find(pane->series.begin(), pane->series.end(), x) != pane->series.end()) x->unsubscribe();
  };
  for (const auto& x : series_) take(x);
  series_.clear();
  if (markers_) take(markers_);
  // A pane made by the study goes with it, including any series that others have added to it,
  // which are taken out first.
  if (ownPane_) {
    ownPane_ = false;
    while (!pane->series.empty()) take(pane->series.front());
    quietly([&] { controller_->removePane(*pane); });
  }
}

// Does nothing if the study is not in the list. The study is destroyed here, so the caller's
// reference must not be used afterwards; the loop returns at once because erase() invalidates the
// iterator.
void eraseStudy(std::vector<std::unique_ptr<TnStudy>>& studies, TnStudy& study) {
  for (auto it = studies.begin(); it != studies.end(); ++it)
    if (it->get() == &study) {
      (*it)->remove();
      studies.erase(it);
      return;
    }
}

// Only the study's own series and markers are switched; a pane it created, with its level lines,
// stays in place.
void TnStudy::setVisible(bool visible) {
  for (const auto& s : series_) s->visible = visible;
  if (markers_) markers_->visible = visible;
  controller_->repaint();
}

// ---- EngineHeikinAshi ---------------------------------------------------------------------------------

EngineHeikinAshi::EngineHeikinAshi(std::shared_ptr<TaBackend> backend, std::shared_ptr<TnBars> source)
    : backend_(std::move(backend)), source_(std::move(source)) {
  // Runs before the listener is added, so seen_ and generation_ already describe the source when
  // the first change arrives.
  recompute();
  listener_ = source_->addListener([this] {
    try {
      onBars();
    } catch (const std::exception& e) {
      if (stream_) stream_->close();
      stream_.reset();
      error_ = e.what();
    }
  });
}

EngineHeikinAshi::~EngineHeikinAshi() {
  dispose();
}

// Can be called repeatedly: the listener and stream are reset once released, so the destructor's
// call after an explicit one finds nothing left to do.
void EngineHeikinAshi::dispose() {
  if (listener_) {
    source_->removeListener(*listener_);
    listener_.reset();
  }
  if (stream_) stream_->close();
  stream_.reset();
}

void EngineHeikinAshi::recompute() {
  const int64_t n = source_->count();
  seen_ = n;
  generation_ = source_->generation();
  if (stream_) stream_->close();
  stream_.reset();
  fed_ = 0;
  if (n == 0) {
    out_->clear();
    return;
  }
  try {
    auto r = heikinAshiBatch(*backend_, *source_, n);
    // The first four outputs are used as open, high, low and close, so a shorter result must be
    // rejected before it is indexed.
    if (r.size() < 4) throw TaException(-2, "HA: the catalogue lists fewer than 4 outputs");
    // The candles keep the source's times unchanged, one for each source bar.
    std::span<const double> t(source_->times().data(), static_cast<size_t>(n));
    out_->load(t, r[0], r[1], r[2], r[3]);
    error_.reset();
  } catch (const std::exception& e) {
    error_ = e.what();
  }
}

void EngineHeikinAshi::recomputeAny() {
  if (source_->count() >= TnStudy::kAsyncBars)
    recomputeLater();
  else
    recompute();
}

void EngineHeikinAshi::recomputeLater() {
  if (QCoreApplication::instance() == nullptr) return recompute();
  seen_ = source_->count();
  generation_ = source_->generation();
  if (stream_) stream_->close();
  stream_.reset();
  fed_ = 0;
  // Emptying the candles also means that nothing stale remains if the batch fails.
  out_->clear();  // the old bars' candles are not these bars'
  // As a study's: the columns are copied on a later turn of the event loop.
  batch_.begin([this] { startBatch(); });
}

void EngineHeikinAshi::startBatch() {
  const int64_t n = seen_;
  // The columns are copied here and turned into ticks on the worker, where the bars are made whole (with
  // their pyramids); the Heikin-Ashi bars take them in one step.
  TaInputs in;
  in.count = n;
  // Plain copies without rounding, so that the event loop does as little as possible; ticksOf() on
  // the worker converts them and fits each to n entries.
  auto col = [&](const tn::F64Buf& b) { return std::vector<double>(b.data(), b.data() + b.length()); };
  in.columns["open"] = col(source_->open());
  in.columns["high"] = col(source_->high());
  in.columns["low"] = col(source_->low());
  in.columns["close"] = col(source_->close());
  struct Made {
    TnBars bars;
    std::optional<std::string> error;
  };
  batch_.run<std::shared_ptr<Made>>(
      [backend = backend_, in = std::move(in), times = col(source_->times()), n]() mutable {
        auto made = std::make_shared<Made>();
        try {
          for (auto& [name, values] : in.columns) values = ticksOf(values, 100, n);
          const auto r = backend->computeSync("HA", in);
          if (r.size() < 4) throw TaException(-2, "HA: the catalogue lists fewer than 4 outputs");
          made->bars.load(times, r[0], r[1], r[2], r[3]);
        } catch (const std::exception& e) {
          made->error = e.what();
        }
        return made;
      },
      [this](std::shared_ptr<Made>& made) {
        // On failure the candles stay empty, as recomputeLater() left them, and error_ says why.
        error_ = made->error;
        if (!made->error) out_->adopt(std::move(made->bars));
      });
}

// Needs only the four prices and keeps no session count, so unlike the study's setBar() it can be
// repeated for the forming bar with nothing to restore.
void EngineHeikinAshi::setBar(int64_t i) {
  bar_.open = roundHalfAway(source_->open().data()[i] * 100);
  bar_.high = roundHalfAway(source_->high().data()[i] * 100);
  bar_.low = roundHalfAway(source_->low().data()[i] * 100);
  bar_.close = roundHalfAway(source_->close().data()[i] * 100);
}

void EngineHeikinAshi::onBars() {
  const int64_t n = source_->count();
  if (batch_.running()) return;  // the worker's answer looks again
  if (source_->generation() != generation_) {
    recomputeAny();
    return;
  }
  // Same rule as for a study: a shorter series is redone in full, and a failed one waits for the
  // count to change.
  if (n < seen_ || error_) {
    if (n != seen_) recompute();
    return;
  }
  if (n > seen_) {
    if (!stream_) {
      stream_ = backend_->stream("HA", 100);
      fed_ = 0;
    }
    while (fed_ < n - 1) {
      setBar(fed_);
      stream_->update(bar_, res_);
      // Earlier candles are already final. With seen_ 50 and n 52, bars 0 to 50 are fed but only
      // 49 and 50 are written; bar 51 is the forming one and is handled below.
      if (fed_ >= seen_ - 1) out_->put(source_->time(fed_), res_[0], res_[1], res_[2], res_[3]);
      ++fed_;
    }
    seen_ = n;
  }
  // The throttle does not apply while the forming bar has no candle yet, so a new bar gets one at
  // once and only its later updates are spaced out.
  if (TnClock::nowUs() - lastBatch_ < TnStudy::kThrottleUs && out_->count() >= n) return;
  lastBatch_ = TnClock::nowUs();
  if (stream_ && fed_ == n - 1) {
    // Every completed bar is in the stream: the forming bar is one look ahead, the batch's value.
    try {
      setBar(n - 1);
      stream_->peek(bar_, res_);
      out_->put(source_->time(n - 1), res_[0], res_[1], res_[2], res_[3]);
      return;
    } catch (...) {
      // The batch below.
    }
  }
  try {
    // Reached when there is no stream yet, as after a fresh batch, or when the peek threw. The
    // whole series is computed for the sake of its last candle.
    auto r = heikinAshiBatch(*backend_, *source_, n);
    const auto last = static_cast<size_t>(n - 1);
    out_->put(source_->time(n - 1), r[0][last], r[1][last], r[2][last], r[3][last]);
  } catch (...) {
    // Ignored: the next change retries.
  }
}

}  // namespace tn
