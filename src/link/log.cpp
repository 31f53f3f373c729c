#include "link/log.h"

namespace veltrano::link {
Q_LOGGING_CATEGORY(lcLink, "veltrano.link", QtInfoMsg)
} // namespace veltrano::link
