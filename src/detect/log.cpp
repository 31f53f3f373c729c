/*
 * Defines the detect category; info and above log by default.
 */
#include "detect/log.h"

namespace detect {
Q_LOGGING_CATEGORY(lcDetect, "veltrano.detect", QtInfoMsg)
} // namespace detect
