// The dialog that asks for what a quotes file lacks (underlying prices, the rate, a valuation time, the
// column mapping), and the rule that turns its answers into new load options.
#pragma once

#include <QFuture>
#include <QString>
#include <map>
#include <optional>
#include <string>

#include "tn_core/time.h"
#include "tn_data/quotes_from_table.h"

class QWidget;

namespace tn::desk {

// The texts of the dialog's fields when "Continue" is pressed.
struct OptionsAnswers {
  QString rate, time;
  std::map<std::string, QString> prices;  // underlying → typed price
  std::map<std::string, std::string, std::less<>> mapping;
};

// Blank or unreadable fields keep the old values; a valid price is added to the old map.
LoadOptions continuedOptions(const LoadOptions& old, const OptionsAnswers& answers);

// The fields the mapping drop-downs offer: the loader's field name and the drop-down's label.
struct MappedField {
  const char* field;
  const char* label;
};
inline constexpr MappedField kMappedFields[] = {
    {"symbol", "symbol"}, {"underlying", "underlying"}, {"expiry", "expiry"},
    {"strike", "strike"}, {"right", "right"},           {"bid", "bid"},
    {"ask", "ask"},       {"price", "price"},           {"spot", "spot"},
    {"r", "rate"},        {"q", "dividend yield"},      {"ts", "timestamp"}};

// The valuation time the dialog offers: the options' own, else the file's latest row timestamp, else now.
Time offeredValuationTime(const LoadIssue& issue, const LoadOptions& options);

// Shows the dialog on the context's overlay; none when cancelled (or when there is no overlay).
QFuture<std::optional<LoadOptions>> askLoadOptions(QWidget* context, const LoadIssue& issue,
                                                   const LoadOptions& options);

}  // namespace tn::desk
