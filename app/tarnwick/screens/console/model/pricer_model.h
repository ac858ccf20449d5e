// The console pricer's rules without widgets: reading the typed fields, the kind codes, the requests of the
// single option and the batch, and reading their answers.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "screens/console/model/result.h"
#include "tn_core/json.h"

namespace tn::console {

// The named sensitivities the pricer shows, in order, with their labels.
const std::vector<std::pair<std::string, std::string>>& pricerSensitivities();

// The trimmed text as a finite number; throws std::runtime_error key + " must be a number".
double readField(std::string_view text, const std::string& key);
// "kind" of v1/greeks/named: European call 0, put 1; American the call flag (call 1, put 0).
int namedKind(bool call, bool american);

struct Contract {
  double S, K, T, r, q;
};
Json valueRequest(const Contract& c, double sigma, bool call, bool american, std::optional<bool> certificate);
Json sigmaRequest(const Contract& c, double price, bool call, bool certificate);
// The first "sigma" of an implied-volatility answer; throws the no-σ text when it is not a finite number.
double solvedSigma(const Json& answer);
// The value answer with the σ answer's certificate and the summed compute time.
Json mergeSolved(Json value, const Json& sigmaAnswer);
// "Call · European · σ 22.000% · 1.000 ms compute · engine v"
std::string oneSubtitle(bool call, bool american, double sigma, const Json& result);
// The figures and the Greek / Value table of a single-option result.
StatsBlock oneFigures(const Json& result, double sigma);
TableBlock oneTable(const Json& result);

// A parsed batch: the header and one object per row (the positions in both header and row).
struct Batch {
  std::vector<Json> rows;
};
// Throws "No rows.", "At most 5,000 rows here.", "Row N: key must be a number".
Batch parseBatch(std::string_view csvText);
bool isAmericanRow(const Json& row);
bool isCallRow(const Json& row);
// The v1/greeks/named request of the rows at these positions.
Json batchRequest(const Batch& batch, const std::vector<std::size_t>& rows, bool american);
// Writes every list of the answer's "greeks" into the rows, entry i into row i; shorter lists leave the rest.
void applyBatchAnswer(Batch& batch, const std::vector<std::size_t>& rows, const Json& answer);
// S, K, T, r, q, sigma, type, style and the sensitivities some row holds, with the rows as a table.
TableBlock batchTable(const Batch& batch);
std::string batchSummary(std::size_t rows, double seconds, std::size_t european, std::size_t american);

}  // namespace tn::console
