#pragma once
// The mains step of a visit, for units with a mains input in use: the unit's short
// list of mains events and the fault and condition of each input in use.

#include "link/fields.h"
#include "polling/visit.h"
#include "store/live_state.h"

#include <vector>

namespace polling {

// The short list of events in a reply of Mains or MainsOlder, at most as many as the
// reply has room for, whatever its count byte says.
[[nodiscard]] std::vector<store::MainsEvent> mainsEvents(link::Bytes reply, link::Command command);

// Mirrors the unit's mains events into Powermonitoring_Events by position and writes
// Powermonitoring_Current_Condition of the inputs in use, all in one transaction.
[[nodiscard]] link::Result readMains(VisitContext& context);

} // namespace polling
