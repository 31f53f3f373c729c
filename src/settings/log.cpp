#include "settings/log.h"

namespace settings {
Q_LOGGING_CATEGORY(lcSettings, "veltrano.settings", QtInfoMsg)
} // namespace settings
