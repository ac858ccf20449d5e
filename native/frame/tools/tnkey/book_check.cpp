/*
 * Rebuilds the arrays that a certificate's calls recorded from the columns of a results table, and
 * compares their SHA-256 digests with the recorded ones. The function name of a call selects a
 * shape, the shape selects a list of table rows, and the array name selects the column or flag
 * rule that supplies the bytes. Rows are sorted into lists once, before the first call is looked
 * at, and are then shared by all calls. Calls with an unknown function are set aside and stop the
 * overall verdict from being a match.
 */
#include "book_check.h"

#include <cmath>
#include <cstring>
#include <optional>

#include "sha256.h"
#include "tarnwick.h"

namespace tn::keytool {

namespace {

// Which rows a call covered and how its option flags were written.
struct CallShape {
  // american and solvedOnly also serve as the two indexes into the row lists, so false and true
  // must keep meaning 0 and 1 there.
  bool american = false;
  bool solvedOnly = false;  // the Greeks are computed only where the volatility solved
  int32_t greekSet = -1;    // the named set of a "greeks" output, -1 for none
};

// Matches exact names only; a nullopt makes the caller list the call as unchecked instead of
// guessing its rows.
std::optional<CallShape> shapeOf(const std::string& function) {
  if (function == "iv_european_spot") return CallShape{false, false, -1};
  if (function == "iv_american") return CallShape{true, false, -1};
  if (function == "greeks_european_named") return CallShape{false, true, 0};
  if (function == "greeks_american_named") return CallShape{true, true, 1};
  return std::nullopt;
}

// The export's column of a recorded input array.
const char* columnOf(const std::string& array) {
  static const std::pair<const char*, const char*> kColumns[] = {
      {"price", "price"}, {"S", "S"}, {"K", "strike"}, {"T", "T"}, {"r", "r"}, {"q", "q"}, {"sigma", "iv"}};
  for (const auto& [name, column] : kColumns)
    if (array == name) return column;
  return nullptr;
}

std::string text(const nlohmann::json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A caller that passes -1 for a missing length gets a value no rebuilt count can equal, so such an
// array never matches.
std::int64_t whole(const nlohmann::json& j, const char* key, std::int64_t fallback) {
  const auto it = j.find(key);
  return it != j.end() && it->is_number_integer() ? it->get<std::int64_t>() : fallback;
}

// Holds a reference to the table, which must outlive this object. Row lists keep file order, and
// that order decides the digest.
class Rebuilder {
 public:
  explicit Rebuilder(const ResultsTable& t) : table_(t) {
    const std::vector<std::string> style = t.texts("style");
    rights_ = t.texts("right");
    const std::vector<double> iv = t.numbers("iv");
    for (std::size_t r = 0; r < style.size(); ++r) {
      const bool american = style[r] == "american";
      if (!american && style[r] != "european") continue;
      rows_[american][0].push_back(r);
      // A NaN iv marks a row whose volatility did not solve. European rows 0, 1 and 2 with iv 0.2,
      // NaN and 0.3 give the lists {0, 1, 2} and {0, 2}.
      if (!std::isnan(iv[r])) rows_[american][1].push_back(r);
    }
  }

  const std::vector<std::size_t>& rows(const CallShape& s) const { return rows_[s.american][s.solvedOnly]; }

  // match with the digest of the array rebuilt for these rows, else the result and why.
  ArrayCheck::Result digest(const CallShape& s, const std::string& array, std::int64_t len, std::string& hex,
                            std::string& why) const {
    using R = ArrayCheck::Result;
    const std::vector<std::size_t>& rows = this->rows(s);
    Sha256 h;
    std::int64_t count = 0;
    const auto add = [&](const void* bytes, std::size_t n) { h.update(bytes, n); };
    // The option flags: "is_call" is 1 for a call; the European named set's "kind" is 1 for a put.
    if (array == "is_call" || array == "kind") {
      const bool putFlag = array == "kind";
      for (std::size_t r : rows) {
        const std::string& right = rights_[r];
        if (right != "C" && right != "P") {
          why = "row " + std::to_string(r + 1) + " of the file has right \"" + right + "\", neither C nor P";
          return R::differs;
        }
        // For "is_call" C gives 1 and P gives 0; for "kind" putFlag inverts this, so C gives 0 and
        // P gives 1. The flag is hashed as a four-byte integer, so its width is part of the
        // digest.
        const int32_t flag = (right == "C") != putFlag ? 1 : 0;
        add(&flag, sizeof flag);
        ++count;
      }
    } else if (array == "greeks") {
      if (s.greekSet < 0 || rows.empty()) {
        why = "this call makes no Greeks of file rows";
        return R::differs;
      }
      // The division rounds down, and the count check below catches a remainder: 10 rows with len
      // 25 give 2 names and 20 values, which differs from 25.
      const std::int64_t names = len / static_cast<std::int64_t>(rows.size());
      for (std::int64_t g = 0; g < names; ++g) {
        const char* name = tn_greeks_named_name(s.greekSet, static_cast<int32_t>(g));
        if (name == nullptr) {
          why = "the engine's named set has no Greek number " + std::to_string(g + 1);
          return R::differs;
        }
        // The named set's "price" is a computed output, while the file's "price" column feeds the
        // input array of that name, hence the separate column.
        const std::string column = std::strcmp(name, "price") == 0 ? "model_price" : name;
        if (!table_.has(column)) {
          why = "the file has no column " + column;
          return R::missing;
        }
        const std::vector<double> values = table_.numbers(column);
        // Values go in one Greek after another, each over all rows. Raw bytes are hashed, so a
        // difference in the last bit, or 0.0 against -0.0, changes the digest.
        for (std::size_t r : rows) add(&values[r], sizeof(double));
        count += static_cast<std::int64_t>(rows.size());
      }
    } else {
      const char* column = columnOf(array);
      if (column == nullptr || !table_.has(column)) {
        why = column == nullptr ? "the file has no column for it"
                                : "the file has no column " + std::string(column);
        return R::missing;
      }
      const std::vector<double> values = table_.numbers(column);
      for (std::size_t r : rows) add(&values[r], sizeof(double));
      count = static_cast<std::int64_t>(rows.size());
    }
    if (count != len) {
      why = "the file gives " + std::to_string(count) + " values where the call recorded " +
            std::to_string(len);
      return R::differs;
    }
    // A match here means only that the array could be rebuilt at the recorded length; the caller
    // still has to compare the digest.
    hex = h.final_hex();
    return R::match;
  }

 private:
  const ResultsTable& table_;
  std::vector<std::string> rights_;
  std::vector<std::size_t> rows_[2][2];  // [american][solved only]
};

}  // namespace

// An empty result is not a match, so a certificate without a calls array cannot pass by having
// nothing to compare.
bool BookCheck::allMatch() const {
  for (const ArrayCheck& a : arrays)
    if (a.result != ArrayCheck::Result::match) return false;
  return !arrays.empty() && unchecked.empty();
}

BookCheck checkBookArrays(const nlohmann::json& certificate, const ResultsTable& table) {
  BookCheck out;
  const Rebuilder rebuild(table);
  const auto calls = certificate.find("calls");
  if (calls == certificate.end() || !calls->is_array()) return out;
  for (const nlohmann::json& call : *calls) {
    if (!call.is_object()) continue;
    const std::int64_t seq = whole(call, "seq", -1);
    const std::string function = text(call, "function");
    const std::optional<CallShape> shape = shapeOf(function);
    if (!shape) {
      out.unchecked.push_back(std::to_string(seq) + " " + function);
      continue;
    }
    for (const bool output : {false, true}) {
      const auto list = call.find(output ? "outputs" : "inputs");
      if (list == call.end() || !list->is_array()) continue;
      for (const nlohmann::json& a : *list) {
        if (!a.is_object()) continue;
        ArrayCheck c;
        c.seq = seq;
        c.function = function;
        c.array = text(a, "name");
        c.output = output;
        std::string hex;
        c.result = rebuild.digest(*shape, c.array, whole(a, "len", -1), hex, c.detail);
        // Turns the provisional match into a difference when the digests disagree; other results
        // keep the reason that digest() wrote.
        if (c.result == ArrayCheck::Result::match && hex != text(a, "sha256")) {
          c.result = ArrayCheck::Result::differs;
          c.detail = "the file's values hash to " + hex;
        }
        out.arrays.push_back(std::move(c));
      }
    }
  }
  return out;
}

}  // namespace tn::keytool
