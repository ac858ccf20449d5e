// Values exchanged with the engines. Plain records, copied into and out of worker threads.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tn_core/json.h"
#include "tn_core/models.h"

namespace tn {

// Parallel option columns, one entry per option; call: 1 call, 0 put.
struct OptionColumns {
  std::vector<double> S, K, T, r, q, sigma;
  std::vector<int32_t> call;

  std::size_t size() const { return S.size(); }
  // True when every column has size() entries.
  bool consistent() const;
};

// Named value lists, names in the order the engine reports them.
struct NamedSeries {
  std::vector<std::string> names;
  std::vector<std::vector<double>> values;

  const std::vector<double>* find(std::string_view name) const;
  std::vector<double>* find(std::string_view name);
  // Appends a name with its values, or replaces the values of a name already present.
  void set(std::string name, std::vector<double> v);
};

// Partial derivatives of the European model price: exponents over (spot, volatility, time, rate, dividend
// yield), graded, the first all zeros; per quote one list with a value per exponent vector.
struct Partials {
  std::vector<std::array<int32_t, 5>> exponents;
  std::vector<std::vector<double>> values;
};

struct KeyLoad {
  bool loaded = false;
  std::string message;  // why the key was not loaded
  std::string warning;  // a loaded key's warning (a file others can read)
};

struct CertVerdict {
  bool valid = false;
  Json details = Json::object();
};

enum class Family { American, Surfaces, Exposure, ExactIndicators };

struct BookResult {
  NamedSeries values;
  // The rows the run computed, handed back with their values so that the caller keeps them without a copy.
  std::vector<Quote> rows;
  std::string certificate;
  std::vector<std::string> moreCertificates;
  double elapsedMs = 0;
  int64_t solved = 0;
};

struct GridSpec {
  std::vector<Quote> quotes;
  std::vector<double> iv, spots, hours;
  double hoursToClose = 0, volShift = 0;
  int32_t positioning = 0;
  bool finalFlag = true;  // carried for the views; no grid reads it
};

// "gex", "dex", "vex", "cex", "speed", "color": one row per hours value, one column per spot.
using GridResult = std::map<std::string, std::vector<std::vector<double>>>;

struct SviFit {
  double a = kNaN, b = kNaN, rho = kNaN, m = kNaN, s = kNaN, rmse = kNaN, minG = kNaN;
  int32_t status = 0;
};
struct SviResult {
  std::vector<SviFit> fits;
  int64_t calendarViolations = 0;
};
struct SsviFit {
  double rho = kNaN, eta = kNaN, gamma = kNaN, rmse = kNaN;
  std::vector<double> theta;
  int32_t status = 0;
};

// The named sets as the engine reports them (the hosted engine orders its answers by these too).
extern const std::array<std::string_view, 20> kEuropeanGreekNames;
extern const std::array<std::string_view, 17> kAmericanGreekNames;

// The book run's series names: "iv", "model_price", then the European set without "price".
std::vector<std::string> bookSeriesNames();

}  // namespace tn
