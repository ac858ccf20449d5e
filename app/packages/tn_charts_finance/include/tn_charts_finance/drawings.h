// Drawings on a price chart (trend lines, levels, boxes, Fibonacci retracements, notes), their stored JSON
// form and the store interface that keeps them per chart id.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tn {

enum class TnDrawKind { trend, hline, rect, fib, text };
const char* drawKindName(TnDrawKind k);  // "trend", "hline", "rect", "fib", "text"
std::optional<TnDrawKind> drawKindOf(std::string_view name);
// trend, rect and fib have a second anchor.
bool needsB(TnDrawKind k);

struct TnAnchor {
  double t = 0;  // epoch milliseconds, may lie outside the bars
  double p = 0;  // price
};

struct TnDrawing {
  TnDrawKind kind = TnDrawKind::trend;
  TnAnchor a;
  std::optional<TnAnchor> b;
  std::string text;
  int color = 0;
  bool extend = false;
  std::string pane = "price";
};

// The palette entry of a colour index: the non-negative remainder.
int paletteIndex(int color, int paletteSize);

// Fractional bar index of a time and back, over the bar times; beyond either end the bars continue at the
// smallest gap g (60,000 ms with fewer than two bars). Drawings keep their shape in bars across data gaps.
double drawIndexOf(std::span<const double> times, double minGap, double t);
double drawTimeOf(std::span<const double> times, double minGap, double x);

// The compact JSON array of the drawings in list order; a drawing with a non-finite anchor is left out.
std::string writeDrawings(const std::vector<std::shared_ptr<TnDrawing>>& list);
// Every readable drawing of a stored text: a skipped or unreadable entry drops only itself (and a kind that
// needs a second anchor read without one); a text that is not a JSON array gives none.
std::vector<std::shared_ptr<TnDrawing>> readDrawings(std::string_view text);

// Serialised drawings keyed by chart id. Completions run on the UI thread.
class TnDrawingStore {
 public:
  virtual ~TnDrawingStore() = default;
  virtual void load(const std::string& chartId, std::function<void(std::optional<std::string>)> done) = 0;
  virtual void save(const std::string& chartId, std::string json) = 0;
};

}  // namespace tn
