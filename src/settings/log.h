#pragma once
// The logging category of this folder, so that a service log can be filtered by
// layer; debug output is off unless the server runs with --verbose.

#include <QLoggingCategory>

namespace settings {
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
} // namespace settings
