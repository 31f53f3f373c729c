#pragma once
// The logging category of this folder, so that a service log can be filtered by
// layer; debug output is off unless the server runs with --verbose.

#include "link/namespace.h"

#include <QLoggingCategory>

namespace veltrano::link {
Q_DECLARE_LOGGING_CATEGORY(lcLink)
} // namespace veltrano::link
