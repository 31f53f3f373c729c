#include "app/log.h"

namespace app {
Q_LOGGING_CATEGORY(lcApp, "veltrano.app", QtInfoMsg)
} // namespace app
