// The application's view of the native technical-analysis catalogue: its entries, the inputs of a batch
// call, one bar of a stream, and the backend interface that studies, the picker and the screens use.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tn {

enum class TaExactness { integer, rounded, doubleDouble };
std::string toString(TaExactness e);  // "TaExactness.<name>"
// A native code below 0 reads as integer, above 2 as doubleDouble.
TaExactness exactnessOf(int32_t code);

// The fifteen input names in input-mask bit order.
inline constexpr std::string_view kTaInputNames[15] = {"open", "high", "low",      "close",    "volume",
                                                       "x0",   "x1",   "real0",    "real1",    "periods",
                                                       "bid",  "ask",  "bid_size", "ask_size", "session"};

struct TaParamInfo {
  std::string name, kind;  // kind "int", "real" or "matype"
  double defaultValue = 0, min = 0, max = 0;
};

struct TaOutputInfo {
  std::string name;
};

struct TaFunctionInfo {
  int32_t index = -1;
  std::string name, group, hint;
  std::vector<std::string> inputs;
  std::vector<TaParamInfo> params;
  std::vector<TaOutputInfo> outputs;
  TaExactness exactness = TaExactness::integer;
  int32_t flags = 0;

  bool streams() const { return (flags & 1) != 0; }
  bool reads(std::string_view input) const;
};

using TaParams = std::map<std::string, double, std::less<>>;

struct TaInputs {
  int64_t count = 0;
  int64_t scale = 100;
  std::map<std::string, std::vector<double>, std::less<>> columns, reals;
  std::optional<std::vector<int32_t>> sessions;
};

// One input row of a stream: prices in ticks, volume unscaled.
struct TaBar {
  static constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  double open = nan, high = nan, low = nan, close = nan, volume = nan, x0 = nan, x1 = nan, real0 = nan,
         real1 = nan, periods = nan, bid = nan, ask = nan, bidSize = nan, askSize = nan;
  int32_t session = 0;
  static TaBar blank() { return {}; }
};

class TaException : public std::runtime_error {
 public:
  TaException(int32_t code, std::string message);
  int32_t code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  int32_t code_;
  std::string message_;
};

// An open native stream of one series. Pushes allocate nothing.
class TaStreamHandle {
 public:
  virtual ~TaStreamHandle() = default;
  virtual int32_t nout() const = 0;
  virtual const TaFunctionInfo& function() const = 0;
  // out.size() must be at least nout(), else std::invalid_argument; after close, std::logic_error.
  virtual void update(const TaBar& bar, std::span<double> out) = 0;
  // The outputs update(bar) would give, the stream left as it was; the errors of update. A stream that cannot
  // look ahead throws std::logic_error, so its caller computes the value another way.
  virtual void peek(const TaBar& bar, std::span<double> out) {
    (void)bar;
    (void)out;
    throw std::logic_error(function().name + ": the stream cannot look ahead");
  }
  // Idempotent; the destructor closes.
  virtual void close() = 0;
};

class TaBackend {
 public:
  virtual ~TaBackend() = default;
  virtual const std::vector<TaFunctionInfo>& functions() = 0;
  // The entry whose name equals `name` in upper case, or null.
  virtual const TaFunctionInfo* find(std::string_view name) = 0;
  virtual std::vector<std::vector<double>> computeSync(std::string_view name, const TaInputs& inputs,
                                                       const TaParams& params = {}) = 0;
  virtual int32_t lookback(std::string_view name, const TaParams& params = {}) = 0;
  virtual std::unique_ptr<TaStreamHandle> stream(std::string_view name, int64_t scale,
                                                 const TaParams& params = {}) = 0;
  virtual std::string label() const = 0;
};

// A tick double as the library's int64: truncated toward zero, NaN and ±∞ as 0, beyond the int64 range
// saturated (the library then refuses it with its own message).
inline int64_t tickOf(double v) {
  if (!std::isfinite(v)) return 0;
  // 2^63 is exactly representable; anything at or beyond it has no int64 value.
  if (v >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}
// tickOf over a column, into out (values.size() slots).
void ticksInto(std::span<const double> values, int64_t* out);

}  // namespace tn
