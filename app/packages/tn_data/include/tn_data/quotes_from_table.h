// Rows of texts to option quotes: column recognition for the canonical columns and the vendor exports,
// per-row checks with reasons, and the issues that more input can solve.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tn_core/models.h"
#include "tn_core/time.h"
#include "tn_data/csv.h"

namespace tn {

struct LoadOptions {
  double rate = 0.04;                                           // for rows without a rate
  std::map<std::string, double, std::less<>> yields;            // underlying → continuous dividend yield
  std::map<std::string, double, std::less<>> underlyingPrices;  // underlying → spot
  std::optional<Time> valuationTime;                            // for rows without a timestamp
  std::map<std::string, std::string, std::less<>> mapping;      // field → exact header text
};

// A problem that more input can solve; what() is the message.
class LoadIssue : public std::runtime_error {
 public:
  LoadIssue(std::string msg, std::vector<std::string> missing, std::vector<std::string> hdr)
      : std::runtime_error(msg),
        message(std::move(msg)),
        missingPrices(std::move(missing)),
        header(std::move(hdr)) {}
  std::string message;
  std::vector<std::string> missingPrices;  // sorted; only for the underlying-price issue
  std::vector<std::string> header;         // the header texts of the file
  std::optional<Time> latestStamp;         // the latest row timestamp read before the issue, if any
};

struct SkippedRow {
  std::size_t row;  // counted from 1, data rows only
  std::string reason;
};

// The reasons a report keeps: a file of many bad rows would otherwise cost more in reasons than in bytes.
inline constexpr std::size_t kSkippedReasonsKept = 1000;

struct LoadReport {
  std::size_t rows = 0;
  std::size_t skippedRows = 0;      // every row skipped
  std::vector<SkippedRow> skipped;  // the first kSkippedReasonsKept of them, in row order
  std::string layout;
  std::vector<std::pair<std::string, std::string>> columns;  // field → header used, in field order
  // A quoted cell that is never closed: "Row <n>: a quoted cell is not closed; the rest of the file was not
  // read." (that row is neither loaded nor skipped), and the lines from it to the end; else "" and 0.
  std::string unclosed;
  std::size_t linesNotRead = 0;
  // "" or "<unclosed> <k> lines not read.": rows lost, not merely skipped.
  std::string notRead() const;
  // "" or "<n> rows skipped. First: <reason>", then notRead() when there is one.
  std::string summary() const;
};

// European unless a row says otherwise.
inline constexpr bool kDefaultAmerican = false;

std::vector<Quote> quotesFromTable(const TextTable& table, const LoadOptions& options = {},
                                   LoadReport* report = nullptr);

// quotesFromTable(parseCsv(text)), the same quotes, report and issues: the rows are read and turned into
// quotes a block at a time, so the cells of the whole file are never held (a first look at the text
// counts its line ends, for the room the quotes need). The chain loader.
std::vector<Quote> quotesFromCsv(std::string text, const LoadOptions& options = {},
                                 LoadReport* report = nullptr);
// Rows a block: a block's text and cells stay in the core's cache from the reader to the quotes.
inline constexpr std::size_t kCsvLoadBlockRows = 2048;

// The header key: trimmed, ASCII lower case, each run of blanks, "-" and "/" turned into "_".
std::string headerKey(std::string_view header);

// The loader's words, for other readers of option rows. The option type: true for a call ("C", "call", "1",
// "true", …), false for a put; the exercise style: true for American ("american", "a", "am"), false for
// European ("european", "e", "eu"). Case and surrounding blanks are ignored; a word the loader does not
// know, and a missing-value text, give none.
std::optional<bool> optionRightOf(std::string_view text);
std::optional<bool> exerciseStyleOf(std::string_view text);
// True for the texts the loader reads as a missing value ("", "-", "NA", "N/A", "null", …).
bool missingCellText(std::string_view text);
// The column that the loader's generic layout reads a field from (a field name such as "right" or "style"),
// by the field's header names in their order of preference; none when the header has none of them.
std::optional<std::size_t> genericColumnOf(const std::vector<std::string>& header, std::string_view field);

}  // namespace tn
