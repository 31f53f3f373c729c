#include "polling/log.h"

namespace polling {
Q_LOGGING_CATEGORY(lcPolling, "veltrano.polling", QtInfoMsg)
} // namespace polling
