#pragma once
// The sensors step of a visit, for units with a sensor in use: each sensor's state,
// its short list of alarm events and the pointers of its records file, which the
// records download compares with its cursor.

#include "link/fields.h"
#include "polling/visit.h"
#include "store/live_state.h"

#include <vector>

namespace polling {

// The short list of events in a reply of SensorState or SensorSettingsAndState, at most as many as
// the reply has room for, whatever its count byte says.
[[nodiscard]] std::vector<store::SensorEvent> sensorEvents(link::Bytes reply,
                                                           link::Command command);

// Writes Sensors_Current_Condition of each sensor in use and mirrors its events into
// Sensors_Events by position, one transaction per sensor.
[[nodiscard]] link::Result readSensors(VisitContext& context);

} // namespace polling
