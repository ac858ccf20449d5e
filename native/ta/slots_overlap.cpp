// Routine rows of the overlap family's entries; entries without a row stay placeholders.
#include "catalogue.h"

namespace tn::ta {

extern const TaSlotTable kTaSlotsOverlap = {nullptr, 0};

}  // namespace tn::ta
