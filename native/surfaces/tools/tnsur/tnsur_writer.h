// Writes .tnsur model files with chosen weights, for tests, the fuzz corpus and tnsur_make. Not part of
// the library: the engine reads model files and never writes them. Numbers are written in their shortest
// round-trip form, so the reader gets back the very doubles given here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tn::tnsur {

struct Spec {
  int kind = 0;
  std::vector<int> dims;
  std::array<double, 8> fc{}, fhw{};
  double ys = 0;
  std::vector<double> lo, hi, grid_T, grid_k;
  std::vector<std::pair<std::string, double>> err;
  std::string product;
  std::vector<double> weights, biases;          // sizes from dims
  std::optional<std::string> header_override;   // raw header text, for malformed-file tests
  int64_t payload_delta = 0;                    // bytes added (> 0) or cut (< 0) at the end
};

// A valid model of the kind (1..7) with zero weights.
Spec default_spec(int kind);
// Default dims of a kind.
std::vector<int> default_dims(int kind);
// Sizes of the weight and bias blocks for the dims.
int64_t weight_count(const std::vector<int>& dims);
int64_t bias_count(const std::vector<int>& dims);

enum class Weights { Zero, Pattern };
// Sizes the weights for spec.dims and fills them: all zero, or the small dyadic pattern
// w(l, o, i) = ((3l + 5o + 7i) mod 17 - 8)/64, b(l, o) = ((l + 2o) mod 9 - 4)/32.
void fill(Spec& spec, Weights w);
double pattern_weight(int l, int o, int i);
double pattern_bias(int l, int o);

// The header text a spec writes (without the override).
std::string header_text(const Spec& spec);
std::vector<uint8_t> write(const Spec& spec);

// One valid file per kind (zero and pattern weights) and the format's edge files, with names.
std::vector<std::pair<std::string, std::vector<uint8_t>>> corpus();

}  // namespace tn::tnsur
