#include "schedule/log.h"

namespace schedule {
Q_LOGGING_CATEGORY(lcSchedule, "veltrano.schedule", QtInfoMsg)
} // namespace schedule
