// A loaded surrogate model (.tnsur file): a small fully connected network with its feature scaling,
// output scale, raw-input domain, vol-grid axes and error metrics. The file is untrusted outside data:
// the reader checks every field against the byte length and the kind before anything is evaluated.
// A model is immutable after loading, so any number of threads may evaluate it at once.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tarnwick.h"

namespace tn::surrogate {

inline constexpr int kMaxDims = 8;       // widths d[0..nl], nl <= 7
inline constexpr int kMaxWidth = 65536;  // the largest layer width a file may declare
inline constexpr int kGridRows = 12;
inline constexpr int kGridCols = 17;
inline constexpr int kGridSize = kGridRows * kGridCols;
inline constexpr int kCurveNodes = 33;

// What a kind fixes: raw inputs, Jacobian columns, values per item (0: the last width), d[0], d[nl].
struct KindShape {
  int32_t ninputs, nparams, noutputs, d0, dlast;
};
KindShape kind_shape(int32_t kind) noexcept;

}  // namespace tn::surrogate

struct tn_surrogate {
  int32_t kind = 0;
  int32_t nl = 0;
  int32_t d[tn::surrogate::kMaxDims] = {};
  double fc[8] = {};
  double fhw[8] = {};
  double ys = 0;
  int32_t ninputs = 0, noutputs = 0, nparams = 0;
  std::vector<double> weights, biases;
  std::vector<int64_t> w_off, b_off;  // start of layer l's matrix and bias vector
  std::vector<double> lo, hi, grid_T, grid_k;
  std::vector<std::pair<std::string, double>> err;
  char sha[65] = {};
  std::string product;
};

namespace tn::surrogate {

// Parses a whole file image; 0 and *out, or -2 / -4 with the last error set. *out is written on success.
int32_t surrogate_parse(const unsigned char* data, int64_t len, tn_surrogate** out) noexcept;

// Read-only view of a vol-grid model (kinds 5 and 6) for the rough Bergomi calibration; -2 without
// touching anything for another kind or NULL.
int32_t surrogate_grid_view(const tn_surrogate* model, int32_t* kind, int32_t* n_T, int32_t* n_k,
                            const double** grid_T, const double** grid_k, const double** lo, const double** hi,
                            const char** sha) noexcept;

}  // namespace tn::surrogate
