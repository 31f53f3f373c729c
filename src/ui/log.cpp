#include "ui/log.h"

namespace ui {
Q_LOGGING_CATEGORY(lcUi, "veltrano.ui", QtInfoMsg)
} // namespace ui
