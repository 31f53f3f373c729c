#pragma once
// The sensors step of a visit, for units with a sensor in use: each sensor's state,
// its short list of alarm events and the pointers of its records file, which the
// records download compares with its cursor.

#include "polling/visit.h"

namespace polling {
namespace link = veltrano::link;

// Writes Sensors_Current_Condition of each sensor in use and mirrors its events into
// Sensors_Events by position, one transaction per sensor. Where each sensor writes
// its records file goes into the visit's facts.
[[nodiscard]] link::Result readSensors(VisitContext& context);

} // namespace polling
