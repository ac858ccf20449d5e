/*
 * Builds the pricer's requests, reads the answers into figures and tables, and carries a CSV batch
 * through pricing. For a single option given by price, sigmaRequest goes first, solvedSigma takes
 * the volatility from its answer, valueRequest prices with it, and mergeSolved joins the two
 * answers for display. A batch is parsed once, sent as lists of chosen row positions, and filled
 * in place by applyBatchAnswer, after which batchTable shows whatever the rows hold. The row
 * positions tie a batch answer to its request, so both calls need the same list.
 */
#include "screens/console/model/pricer_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>

#include "screens/console/model/helpers.h"
#include "tn_core/format.h"

namespace tn::console {

namespace {

// A missing key gives a reference to one shared null, so callers can test the type without a
// pointer check and may keep the reference.
const Json& field(const Json& m, std::string_view k) {
  static const Json none;
  const Json* v = jFind(m, k);
  return v ? *v : none;
}

// The answers hold one list per sensitivity; a single option is entry 0. A missing or empty list
// gives null.
const Json& firstOf(const Json& greeks, const std::string& name) {
  static const Json none;
  const Json& list = field(greeks, name);
  return list.is_array() && !list.empty() ? list[0] : none;
}

std::string lower(std::string s) {
  // tolower is undefined for negative char values, so bytes above 127 must pass through unsigned
  // char first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Each input goes out as a list of one, the same shape batchRequest sends for many rows.
void putContract(Json& b, const Contract& c) {
  b["S"] = {c.S};
  b["K"] = {c.K};
  b["T"] = {c.T};
  b["r"] = {c.r};
  b["q"] = {c.q};
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& pricerSensitivities() {
  static const std::vector<std::pair<std::string, std::string>> list = {
      {"price", "Price"},       {"delta", "Delta"},         {"gamma", "Gamma"},        {"vega", "Vega"},
      {"theta", "Theta"},       {"rho", "Rho"},             {"phi", "Epsilon"},        {"vanna", "Vanna"},
      {"charm", "Charm"},       {"volga", "Vomma"},         {"veta", "Veta"},          {"vera", "Vera"},
      {"speed", "Speed"},       {"color", "Color"},         {"zomma", "Zomma"},        {"ultima", "Ultima"},
      {"vanna_vol", "DvannaDvol"}, {"rho2", "Rate convexity"}, {"phi2", "Dividend convexity"},
      {"delta_rho", "Delta rate sensitivity"}};
  return list;
}

double readField(std::string_view text, const std::string& key) {
  const auto v = parseNumericText(text);  // trims blanks itself
  // The finite check is separate because a text can parse as a number and still be NaN or
  // infinite.
  if (!v || !std::isfinite(*v)) throw std::runtime_error(key + " must be a number");
  return *v;
}

int namedKind(bool call, bool american) { return american ? (call ? 1 : 0) : (call ? 0 : 1); }

Json valueRequest(const Contract& c, double sigma, bool call, bool american, std::optional<bool> certificate) {
  Json b = Json::object();
  putContract(b, c);
  b["sigma"] = {sigma};
  b["kind"] = {namedKind(call, american)};
  b["american"] = american;
  // Without a choice the key is left out altogether, which is not the same as sending false.
  if (certificate) b["certificate"] = *certificate;
  return b;
}

// This request states the side as "is_call", 1 for a call, and not through namedKind, whose codes
// swap with the exercise style.
Json sigmaRequest(const Contract& c, double price, bool call, bool certificate) {
  Json b = Json::object();
  putContract(b, c);
  b["price"] = {price};
  b["is_call"] = {call ? 1 : 0};
  b["greeks"] = false;
  b["certificate"] = certificate;
  return b;
}

double solvedSigma(const Json& answer) {
  const Json& s = field(answer, "sigma");
  // A missing list, an empty one and an entry that is not a number all become NaN, so the one
  // check below covers every way of having no σ.
  const double v = s.is_array() && !s.empty() && s[0].is_number() ? s[0].get<double>() : NAN;
  if (!std::isfinite(v)) throw std::runtime_error("No σ for that price (it may be below intrinsic value or above the upper bound).");
  return v;
}

Json mergeSolved(Json value, const Json& sigmaAnswer) {
  if (!value.is_object()) value = Json::object();
  // The certificate is replaced even when the σ answer has none; the merged value is then null.
  // Compute times add up, a missing one counting as 0: 1.5 and 0.5 ms give 2.
  value["certificate"] = field(sigmaAnswer, "certificate");
  value["compute_ms"] = dbl(field(value, "compute_ms")).value_or(0) + dbl(field(sigmaAnswer, "compute_ms")).value_or(0);
  return value;
}

std::string oneSubtitle(bool call, bool american, double sigma, const Json& result) {
  const Json* version = jFind(result, "version");
  return std::string(call ? "Call" : "Put") + " · " + (american ? "American" : "European") + " · σ " +
         tnPct(FmtValue(sigma), 3) + " · " + tnNum(FmtValue(field(result, "compute_ms")), 3) +
         " ms compute · engine " + (version && !version->is_null() ? textForm(*version) : std::string());
}

StatsBlock oneFigures(const Json& result, double sigma) {
  const Json& greeks = field(result, "greeks");
  return StatsBlock{{{"Theoretical value", tnNum(FmtValue(firstOf(greeks, "price")), 6)},
                     {"Implied / input vol", tnPct(FmtValue(sigma), 4)}}};
}

TableBlock oneTable(const Json& result) {
  const Json& greeks = field(result, "greeks");
  TableBlock t;
  t.columns = {"Greek", "Value"};
  for (const auto& [key, label] : pricerSensitivities()) {
    // The price is left to oneFigures. A sensitivity the answer lacks gets no row, while one that
    // is present without a number gets a row with an empty value.
    if (key == "price" || !jFind(greeks, key)) continue;
    const Json& v = firstOf(greeks, key);
    t.rows.push_back({Json(label), Json(v.is_number() ? tnNum(FmtValue(v), 8) : std::string())});
  }
  return t;
}

Batch parseBatch(std::string_view csvText) {
  std::string text(csvText);
  // Blanks around the text are cut and one line end is put back; a text of blanks alone becomes a
  // single line end.
  const auto b = text.find_first_not_of(" \t\r\n");
  text = b == std::string::npos ? std::string() : text.substr(b, text.find_last_not_of(" \t\r\n") - b + 1);
  text += "\n";
  const CsvText csv = parseCsvText(text);
  if (csv.rows.empty()) throw std::runtime_error("No rows.");
  if (csv.rows.size() > 5000) throw std::runtime_error("At most 5,000 rows here.");
  Batch batch;
  batch.rows.reserve(csv.rows.size());
  for (std::size_t r = 0; r < csv.rows.size(); ++r) {
    Json row = Json::object();
    // A short row simply lacks its last columns, and cells beyond the header are dropped. With a
    // repeated header name the later cell wins.
    for (std::size_t c = 0; c < csv.header.size() && c < csv.rows[r].size(); ++c) row[csv.header[c]] = csv.rows[r][c];
    // These six are required in each row. The header counts as row 1, so the first data row, r =
    // 0, is reported as "Row 2".
    for (const char* key : {"S", "K", "T", "r", "q", "sigma"}) {
      const Json& v = field(row, key);
      // A "nan" cell is a number to the reader but not a value to price.
      if (!v.is_number() || !std::isfinite(v.get<double>()))
        throw std::runtime_error("Row " + std::to_string(r + 2) + ": " + key + " must be a number");
    }
    batch.rows.push_back(std::move(row));
  }
  return batch;
}

// The first letter decides, in either case: "A" and "american" are American. A row without a style
// is European.
bool isAmericanRow(const Json& row) {
  const Json* s = jFind(row, "style");
  return lower(s ? textForm(*s) : "european").starts_with("a");
}

// A row without a type is a call; a text that starts with anything but c or C is a put.
bool isCallRow(const Json& row) {
  const Json* t = jFind(row, "type");
  return upper(t ? textForm(*t) : "C").starts_with("C");
}

// The style applies to the whole request and changes the kind codes, so the rows passed here must
// share one style. Entry i of each list comes from row rows[i].
Json batchRequest(const Batch& batch, const std::vector<std::size_t>& rows, bool american) {
  Json b = Json::object();
  for (const char* key : {"S", "K", "T", "r", "q", "sigma"}) {
    Json list = Json::array();
    for (std::size_t i : rows) list.push_back(field(batch.rows[i], key));
    b[key] = std::move(list);
  }
  Json kind = Json::array();
  for (std::size_t i : rows) kind.push_back(namedKind(isCallRow(batch.rows[i]), american));
  b["kind"] = std::move(kind);
  b["american"] = american;
  return b;
}

void applyBatchAnswer(Batch& batch, const std::vector<std::size_t>& rows, const Json& answer) {
  const Json& greeks = obj(field(answer, "greeks"));
  for (auto it = greeks.begin(); it != greeks.end(); ++it) {
    if (!it.value().is_array()) continue;  // not a list: nothing to place
    // Entry i goes to row rows[i]: with rows {4, 7} the second entry lands in row 7. A column of
    // the same name is overwritten.
    for (std::size_t i = 0; i < rows.size() && i < it.value().size(); ++i) batch.rows[rows[i]][it.key()] = it.value()[i];
  }
}

TableBlock batchTable(const Batch& batch) {
  TableBlock t;
  t.limit = 1000;
  t.columns = {"S", "K", "T", "r", "q", "sigma", "type", "style"};
  // A sensitivity gets a column as soon as one row has its key; rows without it show null there.
  for (const auto& sensitivity : pricerSensitivities()) {
    const std::string& key = sensitivity.first;
    if (std::any_of(batch.rows.begin(), batch.rows.end(), [&](const Json& r) { return r.contains(key); }))
      t.columns.push_back(key);
  }
  t.rows.reserve(batch.rows.size());
  for (const Json& r : batch.rows) {
    std::vector<Json> row;
    row.reserve(t.columns.size());
    for (const std::string& c : t.columns) row.push_back(field(r, c));
    t.rows.push_back(std::move(row));
  }
  return t;
}

std::string batchSummary(std::size_t rows, double seconds, std::size_t european, std::size_t american) {
  return std::to_string(rows) + " options priced in " + tnFixed(seconds, 2) + " s round trip (" + std::to_string(european) +
         " European, " + std::to_string(american) + " American).";
}

}  // namespace tn::console
