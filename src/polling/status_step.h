#pragma once
// The status step of a visit: the unit's status block, its faults, its current
// condition and, where the unit has one, the pointers of its event file.

#include "polling/visit.h"

namespace polling {
namespace link = veltrano::link;

// Keeps Systems_Faults equal to the faults the unit reports and writes its
// Systems_Current_Condition row (the clock NULL while the unit says it is not set).
// System fault 2 blocks the unit's downloads for this cycle.
[[nodiscard]] link::Result readStatus(VisitContext& context);

} // namespace polling
