// The catalogue binding over the engine library's tn_ta_* exports, resolved by name on its handle.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tarnwick.h"
#include "tn_charts_finance/ta_backend.h"

namespace tn {

namespace detail {
// The native records in App-owned buffers of the sizes the library expects (its filled part plus zeroes).
struct TaInfoBuf {
  TaInfoRecord rec;
  uint8_t pad[24];
};
struct TaParamBuf {
  TaParamRecord rec;
  uint8_t pad[16];
};
struct TaOutputBuf {
  TaOutputRecord rec;
  uint8_t pad[8];
};
struct TaShapeBuf {
  IndShape rec;
  uint8_t pad[16];
};
struct TaColumnsBuf {
  TaInputColumns rec;
  uint8_t pad[24];
};
// Fifteen 8-byte cells of one stream row; cell 14 holds the int32 session.
union TaCell {
  int64_t i;
  double d;
  int32_t s;
};

struct TaExports {
  decltype(&tn_ta_count) count = nullptr;
  decltype(&tn_ta_info) info = nullptr;
  decltype(&tn_ta_param) param = nullptr;
  decltype(&tn_ta_output) output = nullptr;
  decltype(&tn_ta_lookback) lookback = nullptr;
  decltype(&tn_ta_call) call = nullptr;
  decltype(&tn_ta_stream_create) streamCreate = nullptr;
  decltype(&tn_ta_stream_update) streamUpdate = nullptr;
  decltype(&tn_ta_stream_peek) streamPeek = nullptr;  // optional: null in a library without it
  decltype(&tn_ta_stream_nout) streamNout = nullptr;
  decltype(&tn_ta_stream_free) streamFree = nullptr;
  decltype(&tn_last_error) lastError = nullptr;
};

// Points slot k (input-mask bit order, 0..14) of a column record at p.
void setSlot(TaInputColumns& cols, int k, const void* p);
}  // namespace detail

class TaFfi : public TaBackend {
 public:
  // None when an export is missing, the count is not above 0, or anything fails.
  static std::unique_ptr<TaFfi> fromLibrary(void* handle, std::string version);

  const std::vector<TaFunctionInfo>& functions() override;
  const TaFunctionInfo* find(std::string_view name) override;
  std::vector<std::vector<double>> computeSync(std::string_view name, const TaInputs& inputs,
                                               const TaParams& params = {}) override;
  int32_t lookback(std::string_view name, const TaParams& params = {}) override;
  std::unique_ptr<TaStreamHandle> stream(std::string_view name, int64_t scale,
                                         const TaParams& params = {}) override;
  std::string label() const override;

  const detail::TaExports& exports() const { return x_; }
  // A negative status as TaException(status, the library's last error).
  void check(int32_t status) const;

 private:
  TaFfi(detail::TaExports x, std::string version) : x_(x), version_(std::move(version)) {}
  const TaFunctionInfo& fn(std::string_view name);
  std::vector<double> paramsOf(const TaFunctionInfo& f, const TaParams& given) const;

  detail::TaExports x_;
  std::string version_;
  std::optional<std::vector<TaFunctionInfo>> list_;
  std::unordered_map<std::string, size_t> byName_;
};

}  // namespace tn
