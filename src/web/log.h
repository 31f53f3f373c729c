#pragma once
// The logging category of this folder, so that a service log can be filtered by
// layer; debug output is off unless veltrano-web runs with --verbose.

#include <QLoggingCategory>

namespace web {
Q_DECLARE_LOGGING_CATEGORY(lcWeb)
} // namespace web
