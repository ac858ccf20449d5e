// Studies: one catalogue function drawn on a time-series chart and kept current while bars arrive, and the
// Heikin-Ashi bars the candle style draws, computed by the catalogue's HA.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tn_charts/controller.h"
#include "tn_charts/data.h"
#include "tn_charts/markers.h"
#include "tn_charts/series.h"
#include "tn_charts_finance/series_batch.h"
#include "tn_charts_finance/ta_backend.h"

namespace tn {

enum class StudyPlace { overlay, pane, markers };
std::string toString(StudyPlace p);  // "StudyPlace.<name>"

struct StudyQuotes {
  std::shared_ptr<TnValues> bid, ask;
};

namespace detail {
enum class StudyDraw { line, dots, hist, band, bandFill, hidden };
struct StudyOutStyle {
  StudyDraw draw;
  int slot;  // -1: the output's position
};
// One entry of the study table; absent parts are decided by group or output name.
struct StudySpec {
  std::optional<StudyPlace> place;
  std::optional<std::vector<StudyOutStyle>> styles;
  std::optional<double> min, max;
  std::vector<double> levels;
  bool zeroLine = false;
};
const StudySpec* studySpec(std::string_view name);
// The display name of output i.
std::string outputName(const TaFunctionInfo& fn, const TaParams& params, size_t i);
}  // namespace detail

// Where a function draws unless the caller says otherwise.
StudyPlace defaultPlace(const TaFunctionInfo& fn);
// The name and the non-matype parameter values ("BBANDS 20 2 2").
std::string studyLabel(const TaFunctionInfo& fn, const TaParams& params);
// The shortest text that reads back as v; integral values as their digits, exponents without "+".
std::string shortestText(double v);
// False for functions reading columns a chart has not (x1, reals), or quotes when it has none.
bool chartable(const TaFunctionInfo& fn, bool hasQuotes);
// round(value × scale) halves away from zero; NaN and ±∞ as 0.
std::vector<double> ticksOf(std::span<const double> values, int64_t scale, int64_t n);
std::vector<int32_t> sessionsOf(const TnBars& bars);

class TnStudy {
 public:
  // Throws TaException(-2, "This engine has no <name>") when the catalogue lacks the function.
  static std::unique_ptr<TnStudy> add(std::shared_ptr<TaBackend> backend, TnChartController& controller,
                                      std::shared_ptr<TnBars> bars, std::string_view name, TaParams params,
                                      TnChartPane& pane, std::optional<StudyPlace> place = {},
                                      std::optional<StudyQuotes> quotes = {});
  ~TnStudy();
  TnStudy(const TnStudy&) = delete;
  TnStudy& operator=(const TnStudy&) = delete;

  void recompute();
  // True while the batch over a replaced series of kAsyncBars bars or more runs on a worker (the study shows
  // nothing for the new bars until it is back).
  bool computing() const { return batch_.running(); }
  // Detaches from the bars and the chart and closes the stream; idempotent, and complete even when a chart
  // signal throws on the way (add uses it to take back a failed add).
  void remove() noexcept;
  // Every series and the markers; then the chart repaints.
  void setVisible(bool visible);

  const TaFunctionInfo& function() const { return fn_; }
  const TaParams& params() const { return params_; }
  StudyPlace place() const { return place_; }
  const std::vector<std::shared_ptr<TnValues>>& outputs() const { return outputs_; }
  const std::vector<std::shared_ptr<TnChartSeries>>& series() const { return series_; }
  const std::shared_ptr<TnMarkers>& markers() const { return markers_; }
  const std::optional<std::string>& error() const { return error_; }
  TnChartPane* pane() const { return pane_; }
  bool streaming() const { return stream_ != nullptr; }

  static constexpr int64_t kFormingLimit = 50000;
  // From this many bars a replaced series is computed on a worker: a million-bar batch takes the UI thread
  // long enough to stop the window.
  static constexpr int64_t kAsyncBars = 100000;
  static constexpr int64_t kThrottleUs = 50000;

 private:
  TnStudy() = default;
  void attach(TnChartPane& pane);
  void onBars();
  void onBarsUnchecked();
  // recompute on a worker: the inputs are copied on a later turn of the event loop (startBatch), the outputs
  // made on the worker and taken here when the batch is back and the bars are still those it was made from.
  void recomputeLater();
  // recomputeLater from kAsyncBars bars on, recompute below.
  void recomputeAny();
  void startBatch();
  TaInputs inputs(int64_t n) const;
  // inputs in two steps: the columns copied as they are, then turned into ticks in place (volume unscaled).
  TaInputs rawInputs(int64_t n) const;
  static void toTicks(TaInputs& in);
  void setBar(int64_t i);
  // The forming bar (index last) from the open stream; false when it cannot look ahead.
  bool peekForming(int64_t last);
  void toMarkers();
  void closeStream();

  std::shared_ptr<TaBackend> backend_;
  TnChartController* controller_ = nullptr;
  std::shared_ptr<TnBars> bars_;
  TaFunctionInfo fn_;
  TaParams params_;
  StudyPlace place_ = StudyPlace::overlay;
  std::optional<StudyQuotes> quotes_;
  std::vector<std::shared_ptr<TnValues>> outputs_;
  std::vector<std::shared_ptr<TnChartSeries>> series_;
  TnChartPane* pane_ = nullptr;
  bool ownPane_ = false;
  std::shared_ptr<TnMarkers> markers_;
  std::optional<std::string> error_;
  std::unique_ptr<TaStreamHandle> stream_;
  int64_t fed_ = 0, seen_ = 0, lastBatch_ = 0, generation_ = -1;
  double minGap_ = 0;
  int32_t streamSession_ = 0;
  TaBar bar_;
  std::vector<double> out_;
  std::optional<TnData::ListenerId> listener_;
  SeriesBatch batch_{[this] {
                       return SeriesBatch::Key{bars_->generation(), bars_->count()};
                     },
                     [this] { recomputeAny(); }};
};

// Removes study (remove()) and drops it from studies; nothing when it is not one of them.
void eraseStudy(std::vector<std::unique_ptr<TnStudy>>& studies, TnStudy& study);

class EngineHeikinAshi {
 public:
  EngineHeikinAshi(std::shared_ptr<TaBackend> backend, std::shared_ptr<TnBars> source);
  ~EngineHeikinAshi();
  EngineHeikinAshi(const EngineHeikinAshi&) = delete;
  EngineHeikinAshi& operator=(const EngineHeikinAshi&) = delete;

  std::shared_ptr<TnBars> out() const { return out_; }
  const std::optional<std::string>& error() const { return error_; }
  // As TnStudy's: a replaced series of kAsyncBars bars or more is computed on a worker.
  bool computing() const { return batch_.running(); }
  void dispose();

 private:
  void recompute();
  void recomputeLater();
  void recomputeAny();
  void startBatch();
  void onBars();
  void setBar(int64_t i);

  std::shared_ptr<TaBackend> backend_;
  std::shared_ptr<TnBars> source_, out_ = std::make_shared<TnBars>();
  std::optional<std::string> error_;
  std::unique_ptr<TaStreamHandle> stream_;
  int64_t seen_ = 0, fed_ = 0, lastBatch_ = 0, generation_ = -1;
  TaBar bar_;
  double res_[4] = {0, 0, 0, 0};
  std::optional<TnData::ListenerId> listener_;
  SeriesBatch batch_{[this] {
                       return SeriesBatch::Key{source_->generation(), source_->count()};
                     },
                     [this] { recomputeAny(); }};
};

}  // namespace tn
