// Routine rows of the momentum family's entries; entries without a row stay placeholders.
#include "catalogue.h"

namespace tn::ta {

extern const TaSlotTable kTaSlotsMomentum = {nullptr, 0};

}  // namespace tn::ta
