#pragma once
// The mains step of a visit, for units with a mains input in use: the unit's short
// list of mains events and the fault and condition of each input in use.

#include "polling/visit.h"

namespace polling {
namespace link = veltrano::link;

// Mirrors the unit's mains events into Powermonitoring_Events by position and writes
// Powermonitoring_Current_Condition of the inputs in use, all in one transaction.
// The inputs in use that report a fault go into the visit's facts.
[[nodiscard]] link::Result readMains(VisitContext& context);

} // namespace polling
