#pragma once
// Measurement records: each used sensor's records file copied into Records, half a
// page per sensor and visit, by the paged download. A block of records holds a start
// time, the summer-time flag at that time, an interval and the samples; each
// sample's time is rebuilt from them. Skipped while the unit blocks downloads.

#include "polling/paged_download.h"
#include "polling/visit.h"
#include "store/logs.h"

#include <vector>

namespace polling {
namespace link = veltrano::link;

// The new samples of a half page of a records file, in order, not yet numbered.
[[nodiscard]] std::vector<store::RecordRow> recordsOf(const TakenHalf& half);

[[nodiscard]] link::Result recordsStep(VisitContext& context);

} // namespace polling
