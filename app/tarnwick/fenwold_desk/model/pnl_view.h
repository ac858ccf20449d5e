// What the P&L pane and its building blocks show, read from the live model without drawing: the account
// samples, the cumulative curves, the metric strip, the funnel, the trade log, the open positions and the
// loss-limit record.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "fenwold_desk/model/desk_core.h"
#include "fenwold_desk/model/desk_format.h"

namespace tn::fenwold {

struct PnlSample {
  double timeMs, value;
};
// The IBKR ticks of the model followed by those of the section, sorted by their "ts" text.
std::vector<const Json*> ibkrTicks(const DeskModelCore& m, const Json& pnl);
// Ticks whose time or value does not read are skipped; x rises strictly.
std::vector<PnlSample> pnlSamples(const std::vector<const Json*>& ticks);

struct CurveColumns {
  std::vector<std::string> labels;
  std::vector<double> paper, shadow;
};
CurveColumns pnlCurves(const Json& curve);
// etTime without the trailing seconds (":SS ET" → "" or " ET" kept when keepEt).
std::string etMinutes(const Json* v, bool keepEt);

struct MetricText {
  std::string label, value;
  DeskTone tone = DeskTone::none;
  std::string sub, tooltip;
};
std::vector<MetricText> pnlMetrics(const Json& account, const Json& pnl, const std::string& paperAccount);

struct FunnelRow {
  std::string name, paper, shadow, all, meaning;
};
std::vector<FunnelRow> funnelRows(const Json& pnl, const std::string& broker);
struct CaptureLine {
  bool ratio = false;
  std::string text, figures, tail;  // without a ratio only text
};
CaptureLine captureLine(const Json& pnl, const std::string& broker);

struct UnderlyingRow {
  std::string key, closed, made, expected, option, hedge, fees, winRate;
  std::optional<double> madeValue;
  DeskTone madeTone = DeskTone::none, optionTone = DeskTone::none, hedgeTone = DeskTone::none;
};
std::vector<UnderlyingRow> underlyingRows(const Json& pnl);

struct TradeLine {
  std::string badge;
  int tone = 0;  // 0 neutral, 1 ok, 2 warn, 3 bad, 4 accent
  std::string text;
  bool mainInk = false;
  std::optional<std::string> pnl;
  DeskTone pnlTone = DeskTone::none;
};
TradeLine tradeLine(const Json& row);

struct PositionRow {
  std::string what, why, entry, current, unrealised, opened, held, closes, hedge, hedgeSub;
  DeskTone unrealisedTone = DeskTone::none;
  std::optional<double> entryValue, currentValue, unrealisedValue, hedgeValue;
};
PositionRow positionRow(const Json& row, Time now);
std::string heldFor(const Json* opened, Time now);

// The limit record to show: the stream's when it is newer than (or equal to) a fresh section record.
Json limitOf(const DeskModelCore& m, const Json& record);
struct LimitTileText {
  bool shown = false, reduceOnly = false;
  std::string badge;
  int badgeTone = 0;  // as TradeLine
  std::string headline, tooltip, detail;
  std::optional<double> meter;
  std::string meterText;
};
LimitTileText limitTile(const Json& limit);
// Every ".00" removed.
std::string noCents(std::string s);

}  // namespace tn::fenwold
