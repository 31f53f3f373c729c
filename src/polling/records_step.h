#pragma once
// Measurement records: each used sensor's records file copied into Records, half a
// page per sensor and visit, by the paged download. A block of records holds a start
// time, the summer-time flag at that time, an interval and the samples; each
// sample's time is rebuilt from them. Skipped while the unit blocks downloads.

#include "polling/paged_download.h"
#include "polling/visit.h"
#include "store/logs.h"

#include <QDateTime>
#include <vector>

namespace polling {

// The unit's wall-clock time of a sample and whether summer time was in effect.
struct SampleTime {
    QDateTime at;
    bool summer = false;
};

// The time of the sample that follows one taken at `previous`, `intervalMinutes`
// later by the unit's clock: summer time starts at 03:00 on the last Sunday of
// March (the clock jumps to 04:00) and ends at 04:00 on the last Sunday of October
// (the clock goes back to 03:00).
[[nodiscard]] SampleTime nextSample(const SampleTime& previous, int intervalMinutes);

// The new samples of a half page of a records file, in order, not yet numbered.
[[nodiscard]] std::vector<store::RecordRow> recordsOf(const TakenHalf& half);

[[nodiscard]] link::Result recordsStep(VisitContext& context);

} // namespace polling
