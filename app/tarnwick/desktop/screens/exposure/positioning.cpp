/*
 * Turns one assumption about who holds the open interest into the forms the exposure views need:
 * key text, engine number, button label and sentence. exposureSet picks the contracts those views
 * count, and PositioningBar builds the control that reports a new choice through its callback. No
 * state is kept here, so the calling view owns the current choice.
 */
#include "desktop/screens/exposure/positioning.h"

#include <cmath>

#include "desktop/app/desk_kit.h"

namespace tn::desk {

std::string positioningText(Positioning p) {
  switch (p) {
    case Positioning::standard:
      return "Positioning.standard";
    case Positioning::customerLong:
      return "Positioning.customerLong";
    case Positioning::customerSupplied:
      return "Positioning.customerSupplied";
  }
  return {};
}

// The codes are not the enumerators' own values: customerSupplied is third in the enum, value 2,
// but maps to 4, so a plain cast would send a different number.
int32_t engineCode(Positioning p) {
  switch (p) {
    case Positioning::standard:
      return 0;
    case Positioning::customerLong:
      return 1;
    case Positioning::customerSupplied:
      return 4;
  }
  return 0;
}

QString toggleLabel(Positioning p) {
  switch (p) {
    case Positioning::standard:
      return QStringLiteral("Standard");
    case Positioning::customerLong:
      return QStringLiteral("Mirror");
    case Positioning::customerSupplied:
      return QStringLiteral("Your positions");
  }
  return {};
}

QString description(Positioning p) {
  switch (p) {
    case Positioning::standard:
      return QStringLiteral("Standard: dealers long calls, short puts");
    case Positioning::customerLong:
      return QStringLiteral("Mirror: customers long calls, short puts");
    case Positioning::customerSupplied:
      return QStringLiteral("Your positions (dealer_pos column)");
  }
  return {};
}

// customerSupplied has no opposite, so it compares with standard, as customerLong does.
Positioning otherConvention(Positioning p) {
  return p == Positioning::standard ? Positioning::customerLong : Positioning::standard;
}

std::vector<std::size_t> exposureSet(const Dataset& dataset, std::string_view underlying,
                                     std::optional<std::string_view> expiry) {
  std::vector<std::size_t> out;
  const auto& quotes = dataset.quotes();
  for (std::size_t i : dataset.rowsOf(underlying)) {
    const Quote& q = quotes[i];
    // The negated test also drops a NaN open interest, which a test for <= 0 would let through.
    if (!q.oi || !(*q.oi > 0)) continue;
    if (!std::isfinite(q.strike) || !std::isfinite(q.spot)) continue;
    if (expiry && Dataset::expiryKey(q) != *expiry) continue;
    out.push_back(i);
  }
  return out;
}

QWidget* PositioningBar(Positioning value, std::function<void(Positioning)> onChanged, bool hasOwnPositions) {
  std::vector<Positioning> values{Positioning::standard, Positioning::customerLong};
  if (hasOwnPositions) values.push_back(Positioning::customerSupplied);
  std::vector<QString> labels;
  // Built from values in the same order, because Seg receives keys and labels as two separate
  // lists.
  for (Positioning p : values) labels.push_back(toggleLabel(p));
  return Seg<Positioning>(values, labels, value, std::move(onChanged));
}

}  // namespace tn::desk
