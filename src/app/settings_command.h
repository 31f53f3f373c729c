#pragma once
// The headless settings commands for service technicians: a registered unit's block
// saved to a file as it was read, and a block from a file written to a unit (the
// configuration of a replaced unit moved to its successor).

#include "app/options.h"
#include "face/face.h"
#include "settings/layout.h"
#include "settings/procedure.h"

#include <QString>
#include <functional>
#include <optional>

namespace app {

// The block in the file; nothing, with `error` set, when the file is missing,
// unreadable or not exactly one block long.
[[nodiscard]] std::optional<settings::Image> readSettingsFile(const QString& path, QString* error);

// --settings-read or --settings-write on a started server. Errors of the command line's
// serial number and file print through `printError`; the procedure's messages through
// the face. Returns the exit status: 0 done, 1 anything else.
[[nodiscard]] int runSettingsCommand(const Options& options, settings::Procedure& procedure,
                                     face::StatusLine& status,
                                     const std::function<void(const QString&)>& printError);

} // namespace app
