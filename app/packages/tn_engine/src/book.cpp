/*
 * Values a whole book through the native engine. Rows are split by exercise style, and for each
 * style one batch call solves the implied volatilities and a second one turns them into Greeks, so
 * the sigma column is output of the first step and input of the second. Each batch is packed, and
 * an index list leads its results back to the rows of the book. The work runs between certBegin
 * and certEnd, and an exception thrown in between aborts the open certificate before it reaches
 * the caller.
 */
#include "tn_engine/book.h"

#include <chrono>
#include <cmath>

#include "tn_core/format.h"

namespace tn {

namespace {

// σ for the rows of one style, normalised; writes the book's sigma column.
void solveStyle(const Engine& engine, const std::vector<Quote>& book, const std::vector<std::size_t>& idx,
                bool american, std::vector<double>& sigma) {
  const std::size_t n = idx.size();
  std::vector<double> price(n), S(n), K(n), T(n), r(n), q(n), out(n);
  std::vector<int32_t> isCall(n);
  for (std::size_t k = 0; k < n; ++k) {
    const Quote& qt = book[idx[k]];
    price[k] = qt.price;
    S[k] = qt.spot;
    K[k] = qt.strike;
    T[k] = qt.T;
    r[k] = qt.r;
    q[k] = qt.q;
    isCall[k] = qt.call ? 1 : 0;
  }
  const Exports& x = engine.exports();
  const int32_t st =
      american ? x.ivAmerican(static_cast<int64_t>(n), price.data(), S.data(), K.data(), T.data(), r.data(),
                              q.data(), isCall.data(), out.data(), nullptr, nullptr)
               : x.ivEuropeanSpot(static_cast<int64_t>(n), price.data(), S.data(), K.data(), T.data(),
                                  r.data(), q.data(), isCall.data(), out.data(), nullptr, nullptr);
  // fail throws, so after a failed batch no value of out reaches the sigma column.
  if (st < 0) engine.fail(st);
  // Batch position k belongs to book row idx[k]: with idx = {1, 4}, out[0] goes to sigma[1] and
  // out[1] to sigma[4].
  for (std::size_t k = 0; k < n; ++k) sigma[idx[k]] = normaliseSigma(out[k]);
}

// Named Greeks of the solved rows of one style, written into the book's columns by name.
void greeksOfStyle(const Engine& engine, const std::vector<Quote>& book, const std::vector<std::size_t>& idx,
                   bool american, const std::vector<double>& sigma, const std::vector<std::string>& bookNames,
                   std::vector<std::vector<double>>& columns) {
  std::vector<std::size_t> solved;
  // Rows without a volatility stay out of the batch, and their Greeks keep the NaN the columns
  // were filled with.
  for (std::size_t i : idx) {
    if (!std::isnan(sigma[i])) solved.push_back(i);
  }
  if (solved.empty()) return;
  const std::vector<std::string> names = engine.namedSet(american ? 1 : 0);
  const std::size_t n = solved.size();
  std::vector<double> S(n), K(n), T(n), r(n), q(n), sg(n);
  std::vector<int32_t> flag(n);
  for (std::size_t k = 0; k < n; ++k) {
    const Quote& qt = book[solved[k]];
    S[k] = qt.spot;
    K[k] = qt.strike;
    T[k] = qt.T;
    r[k] = qt.r;
    q[k] = qt.q;
    sg[k] = sigma[solved[k]];
    const int32_t call = qt.call ? 1 : 0;
    // The American entry point takes a call flag and the European one a kind, so a call is 1 in
    // the first and 0 in the second.
    flag[k] = american ? call : 1 - call;
  }
  std::vector<double> out(names.size() * n);
  const Exports& x = engine.exports();
  const auto fn = american ? x.greeksAmericanNamed : x.greeksEuropeanNamed;
  const int32_t st = fn(static_cast<int64_t>(n), S.data(), K.data(), T.data(), r.data(), q.data(), sg.data(),
                        flag.data(), out.data(), nullptr);
  if (st < 0) engine.fail(st);
  // The output holds one block of n values per name: with n = 3, the value of name 2 for batch row
  // 1 is out[7].
  for (std::size_t g = 0; g < names.size(); ++g) {
    const std::string target = names[g] == "price" ? "model_price" : names[g];
    std::size_t col = bookNames.size();
    for (std::size_t c = 0; c < bookNames.size(); ++c) {
      if (bookNames[c] == target) col = c;
    }
    if (col == bookNames.size()) continue;  // a name the European set lacks has no column of the book
    for (std::size_t k = 0; k < n; ++k) columns[col][solved[k]] = out[g * n + k];
  }
}

}  // namespace

BookResult computeBookNative(const Engine& engine, const std::vector<Quote>& rows, const std::string& label) {
  const auto start = std::chrono::steady_clock::now();
  // Stands before the try block, so a certificate that failed to begin is not aborted.
  engine.certBegin(label);
  BookResult result;
  try {
    std::vector<std::size_t> eu, am;
    for (std::size_t i = 0; i < rows.size(); ++i) (rows[i].american ? am : eu).push_back(i);
    // Checked before either style is solved, so a book that needs a missing American export fails
    // at once and not after its European half. A book without American rows passes on such a
    // build.
    if (!am.empty() && !engine.has(Family::American)) {
      const char* name = engine.exports().ivAmerican == nullptr ? "tn_iv_american" : "tn_price_american";
      const std::string count = fmtInt(static_cast<int64_t>(am.size()));
      Engine::missing(name,
                      "pricing " + count + (am.size() == 1 ? " American contract" : " American contracts"),
                      Family::American);
    }
    // Columns: "iv", "model_price", then the European set's other names in its order.
    std::vector<std::string> names = {"iv", "model_price"};
    for (const std::string& g : engine.namedSet(0)) {
      if (g != "price") names.push_back(g);
    }
    const std::size_t n = rows.size();
    std::vector<std::vector<double>> columns(names.size(), std::vector<double>(n, kNaN));
    // A reference into columns, so the outer vector must not grow while sigma is in use.
    std::vector<double>& sigma = columns[0];
    if (!eu.empty()) {
      solveStyle(engine, rows, eu, false, sigma);
      greeksOfStyle(engine, rows, eu, false, sigma, names, columns);
    }
    if (!am.empty()) {
      solveStyle(engine, rows, am, true, sigma);
      greeksOfStyle(engine, rows, am, true, sigma, names, columns);
    }
    result.certificate = engine.certEnd();
    // Counts the rows with a volatility while sigma can still be read through columns, which is
    // moved away below.
    for (double s : sigma) result.solved += std::isnan(s) ? 0 : 1;
    result.values.names = std::move(names);
    result.values.values = std::move(columns);
  } catch (...) {
    // Also reached when certEnd itself throws; the rethrow keeps the first exception.
    engine.certAbort();
    throw;
  }
  result.elapsedMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return result;
}

}  // namespace tn
