/*
 * Turns chart drawings into JSON text and back, and maps times to fractional bar positions and
 * back. Reading works entry by entry: a bad entry is dropped and the rest of the list survives.
 * Writing leaves out drawings whose anchors aren't finite, so the reader isn't handed coordinates
 * it would refuse. The two mapping functions share one bar gap beyond the ends of the data, which
 * makes them inverses there as well as between bars.
 */
#include "tn_charts_finance/drawings.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tn_core/json.h"

namespace tn {

namespace {

// Thrown to give up on one entry; readDrawings catches it inside its loop.
struct ReadFailure {};

TnAnchor anchorOf(const Json& o) {
  const auto t = o.find("t"), p = o.find("p");
  if (t == o.end() || p == o.end() || !t->is_number() || !p->is_number()) throw ReadFailure{};
  return {t->get<double>(), p->get<double>()};
}

bool finite(const TnAnchor& a) { return std::isfinite(a.t) && std::isfinite(a.p); }

// A drawing, or none for an entry the reader passes over; ReadFailure for a wrongly typed field.
std::optional<TnDrawing> drawingOf(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  const auto k = v.find("k");
  if (k == v.end() || !k->is_string()) return std::nullopt;
  const auto kind = drawKindOf(k->get<std::string>());
  if (!kind) return std::nullopt;
  const auto a = v.find("a");
  if (a == v.end() || !a->is_object()) return std::nullopt;
  TnDrawing d;
  d.kind = *kind;
  d.a = anchorOf(*a);
  // A missing b, or one that isn't an object, is ignored at this point, but an object without
  // numeric t and p fails the whole entry.
  if (const auto b = v.find("b"); b != v.end() && b->is_object()) d.b = anchorOf(*b);
  if (const auto x = v.find("x"); x != v.end() && !x->is_null()) {
    if (!x->is_string()) throw ReadFailure{};
    d.text = x->get<std::string>();
  }
  if (const auto c = v.find("c"); c != v.end() && !c->is_null()) {
    if (!c->is_number()) throw ReadFailure{};
    // The fraction is cut toward zero: 2.9 becomes 2 and -2.9 becomes -2. The negated comparison
    // below also refuses NaN, which has to happen before the cast to int.
    const double n = std::trunc(c->get<double>());
    // Beyond the int range the index is meaningless; the remainder rule keeps every int valid.
    if (!(std::fabs(n) < 2147483648.0)) throw ReadFailure{};
    d.color = static_cast<int>(n);
  }
  // Unlike the text, colour and pane fields, a wrongly typed value here reads as false and the
  // entry is kept.
  if (const auto e = v.find("e"); e != v.end()) d.extend = e->is_boolean() && e->get<bool>();
  if (const auto pn = v.find("pn"); pn != v.end() && !pn->is_null()) {
    if (!pn->is_string()) throw ReadFailure{};
    d.pane = pn->get<std::string>();
  }
  // A kind that spans two points can't be used without its second anchor. Other kinds pass with or
  // without one.
  if (needsB(d.kind) && !d.b) return std::nullopt;
  return d;
}

}  // namespace

// These names are the stored form: writeDrawings puts them in the text and drawKindOf matches them
// on reading. Renaming one makes drawings saved under the old name unreadable.
const char* drawKindName(TnDrawKind k) {
  switch (k) {
    case TnDrawKind::trend: return "trend";
    case TnDrawKind::hline: return "hline";
    case TnDrawKind::rect: return "rect";
    case TnDrawKind::fib: return "fib";
    case TnDrawKind::text: return "text";
  }
  return "trend";
}

// Looks the name up by comparing it with drawKindName for each listed kind. A new kind must join
// this list as well as the switch, or it can be written but not read back.
std::optional<TnDrawKind> drawKindOf(std::string_view name) {
  for (TnDrawKind k : {TnDrawKind::trend, TnDrawKind::hline, TnDrawKind::rect, TnDrawKind::fib, TnDrawKind::text})
    if (name == drawKindName(k)) return k;
  return std::nullopt;
}

bool needsB(TnDrawKind k) { return k == TnDrawKind::trend || k == TnDrawKind::rect || k == TnDrawKind::fib; }

int paletteIndex(int color, int paletteSize) {
  if (paletteSize <= 0) return 0;
  // The remainder in C++ takes the sign of the dividend, so one more addition and remainder bring
  // negatives into range. For a palette of 6, -1 gives -1 + 6 = 5, and 7 gives 1.
  return ((color % paletteSize) + paletteSize) % paletteSize;
}

namespace {
// The result is positive in every case, so it can be used as a divisor.
double gapOf(std::span<const double> times, double minGap) {
  return times.size() >= 2 && std::isfinite(minGap) && minGap > 0 ? minGap : 60000.0;
}
}  // namespace

// Expects times in ascending order. For times 0, 100, 300 and a gap of 100, t = 200 gives 1.5,
// halfway between bars 1 and 2; t = 500 lies past the end and gives 2 + 200/100 = 4; t = -50 gives
// -0.5.
double drawIndexOf(std::span<const double> times, double minGap, double t) {
  const auto n = static_cast<int64_t>(times.size());
  if (n == 0) return 0;
  const double g = gapOf(times, minGap);
  if (t >= times[n - 1]) return static_cast<double>(n - 1) + (t - times[n - 1]) / g;
  if (t <= times[0]) return (t - times[0]) / g;
  // Finds the first bar later than t, so the one before it is the last bar at or before t. With
  // equal times that is the last of them.
  const auto it = std::upper_bound(times.begin(), times.end(), t);
  const auto i = static_cast<int64_t>(it - times.begin()) - 1;
  const int64_t j = std::min(i + 1, n - 1);
  if (times[i] < times[j]) return static_cast<double>(i) + (t - times[i]) / (times[j] - times[i]);
  return static_cast<double>(i);
}

// The inverse of drawIndexOf: with the same times and gap, 1.5 gives 100 + 0.5 * 200 = 200, and 4
// gives 300 + 2 * 100 = 500. The end checks come first, so a finite x that reaches the last line
// has a bar on both sides.
double drawTimeOf(std::span<const double> times, double minGap, double x) {
  const auto n = static_cast<int64_t>(times.size());
  if (n == 0) return 0;
  const double g = gapOf(times, minGap);
  if (x >= static_cast<double>(n - 1)) return times[n - 1] + (x - static_cast<double>(n - 1)) * g;
  if (x <= 0) return times[0] + x * g;
  const auto i = static_cast<int64_t>(std::floor(x));
  return times[i] + (x - static_cast<double>(i)) * (times[i + 1] - times[i]);
}

std::string writeDrawings(const std::vector<std::shared_ptr<TnDrawing>>& list) {
  Json arr = Json::array();
  for (const auto& d : list) {
    // The JSON library writes a non-finite number as null, which anchorOf would refuse on the way
    // back.
    if (!d || !finite(d->a) || (d->b && !finite(*d->b))) continue;
    Json o;
    o["k"] = drawKindName(d->kind);
    o["a"] = Json{{"t", d->a.t}, {"p", d->a.p}};
    if (d->b) o["b"] = Json{{"t", d->b->t}, {"p", d->b->p}};
    if (!d->text.empty()) o["x"] = d->text;
    o["c"] = d->color;
    if (d->extend) o["e"] = true;
    o["pn"] = d->pane;
    arr.push_back(std::move(o));
  }
  // Invalid UTF-8 in a note is replaced rather than thrown on, so one bad string can't stop the
  // save.
  return arr.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::vector<std::shared_ptr<TnDrawing>> readDrawings(std::string_view text) {
  std::vector<std::shared_ptr<TnDrawing>> out;
  // Text that doesn't parse, or whose root isn't an array, gives an empty list.
  const std::optional<Json> root = parseJsonBounded(text);
  if (!root || !root->is_array()) return out;
  for (const Json& v : *root) {
    try {
      if (auto d = drawingOf(v)) out.push_back(std::make_shared<TnDrawing>(std::move(*d)));
    } catch (const ReadFailure&) {
      // Only this entry is lost; the next save writes every readable drawing again.
    } catch (const nlohmann::json::exception&) {
    }
  }
  return out;
}

}  // namespace tn
