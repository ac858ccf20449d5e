// Who is assumed to hold the open interest of a chain, and the contracts the dealer exposure views count.
// Shared by the strike plot and the pressure map.
#pragma once

#include <QString>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tn_core/models.h"

namespace tn::desk {

enum class Positioning { standard, customerLong, customerSupplied };

// "Positioning.standard", … (the text form that enters cache keys).
std::string positioningText(Positioning p);
// The code GexCalc and GridSpec take: 0, 1, 4.
int32_t engineCode(Positioning p);
QString toggleLabel(Positioning p);
QString description(Positioning p);
// The convention the "depends on positioning" figure compares with.
Positioning otherConvention(Positioning p);

// Indices (dataset order) of the quotes of the underlying, of that expiry key when one is given, with open
// interest above 0 and a finite strike and spot.
std::vector<std::size_t> exposureSet(const Dataset& dataset, std::string_view underlying,
                                     std::optional<std::string_view> expiry);

// The segmented control over Standard / Mirror (and "Your positions" when the chain carries them).
QWidget* PositioningBar(Positioning value, std::function<void(Positioning)> onChanged, bool hasOwnPositions);

}  // namespace tn::desk
