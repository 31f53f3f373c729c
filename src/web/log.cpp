#include "web/log.h"

namespace web {
Q_LOGGING_CATEGORY(lcWeb, "veltrano.web", QtInfoMsg)
} // namespace web
