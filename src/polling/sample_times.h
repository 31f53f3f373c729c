#pragma once
// The times of a unit's measurement samples. A block of records holds the time of
// its first sample, the summer-time flag at that time and an interval; the unit's
// clock follows summer time, so each next sample's wall-clock time is found on the
// unit's own calendar: summer time starts at 03:00 on the last Sunday of March (the
// clock jumps to 04:00) and ends at 04:00 on the last Sunday of October (the clock
// goes back to 03:00).

#include <QDateTime>

namespace polling {

// The unit's wall-clock time of a sample and whether summer time was in effect.
struct SampleTime {
    QDateTime at;
    bool summer = false;
};

// The time of the sample that follows one taken at `previous`, `intervalMinutes`
// later by the unit's clock. An invalid time stays as it is.
[[nodiscard]] SampleTime nextSample(const SampleTime& previous, int intervalMinutes);

} // namespace polling
