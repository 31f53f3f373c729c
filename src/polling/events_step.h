#pragma once
// The event log of a unit: its event file copied into Events, half a page a visit,
// by the paged download. Last step of a visit; only for units that report their
// event file, and not while the unit blocks downloads.

#include "polling/paged_download.h"
#include "polling/visit.h"
#include "store/logs.h"

#include <vector>

namespace polling {
namespace link = veltrano::link;

// Event source of an event of the unit itself (a sensor event carries its sensor number).
inline constexpr int kUnitEventSource = 21;

// The new events of a half page of the event file, in order, not yet numbered.
// `types` gives each sensor's type; a sensor it does not list has type 0.
[[nodiscard]] std::vector<store::EventRow> eventsOf(const TakenHalf& half,
                                                    const std::vector<store::SensorType>& types);

[[nodiscard]] link::Result eventLogStep(VisitContext& context);

} // namespace polling
