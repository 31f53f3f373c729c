#pragma once
// What a request names, found in the database's picture of the units: a unit in use,
// one of its sensors in use, their names as shown, and the stored wall-clock times a
// period of instants covers. What does not exist is refused with 404 (a Refusal
// thrown).

#include "store/history.h"
#include "store/terminal_view.h"
#include "web/local_time.h"
#include "web/params.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <vector>

namespace web {

inline constexpr std::int64_t kDayMs = 86'400'000;
inline constexpr std::int64_t kHourMs = 3'600'000;

// Also called only for the refusal, so a result left unused is fine.
const store::UnitView& findUnit(const std::vector<store::UnitView>& units, const QString& serial);
const store::SensorView& findSensor(const store::UnitView& unit, int number);
// The name a person knows a sensor or a unit by; its number or serial when unnamed.
[[nodiscard]] QString sensorLabel(const store::SensorView& s);
[[nodiscard]] QString unitLabel(const store::UnitView& u);

// A wall-clock time (milliseconds of the wall clock) as the table holds it.
[[nodiscard]] QDateTime wallClock(std::int64_t wall);
// The wall-clock times that may hold instants of [from, to], `margin` more on each
// side (an hour covers the repeated hour of an autumn change).
[[nodiscard]] store::LocalPeriod wallPeriod(const SiteZone& site, const Period& p,
                                            std::int64_t margin);
// The instant of a stored wall-clock time (the first pass of a repeated hour).
[[nodiscard]] std::int64_t utcOfWallClock(const SiteZone& site, const QDateTime& t);
// Whether an entry of a unit's list of mains events falls in the period; a counter
// entry has no time and is always listed.
[[nodiscard]] bool inPeriod(const SiteZone& site, const store::MainsEventRow& e, const Period& p);

[[nodiscard]] store::EventKind storeKind(EventKindParam kind);

} // namespace web
