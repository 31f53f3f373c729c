#pragma once
// The command line of veltrano-server:
//   veltrano-server [--data-dir DIR] [--database URL] [--port COMn=PATH ...] [--verbose]
//                   [--headless (--search | --connect [--cycles N]
//                               | (--settings-read | --settings-write) SERIAL --code CODE --file
//                               FILE)]

#include "link/port_map.h"

#include <QString>
#include <QStringList>
#include <variant>
#include <vector>

namespace app {
namespace link = veltrano::link;

enum class Mode {
    Help,            // --help or -h anywhere: print the usage, nothing else
    Window,          // no --headless
    HeadlessSearch,  // --headless --search
    HeadlessConnect, // --headless --connect
    SettingsRead,    // --headless --settings-read SERIAL: the unit's block to FILE
    SettingsWrite,   // --headless --settings-write SERIAL: the block in FILE to the unit
};

struct Options {
    QString dataDir; // empty: the user's application data folder
    // empty: the encrypted file in the data folder; otherwise a PostgreSQL URL or
    // libpq connection string (never with a password)
    QString database;
    std::vector<link::PortMapping> ports;
    Mode mode = Mode::Window;
    int cycles = 0;       // --cycles N; 0: until a signal
    bool verbose = false; // debug output of every layer
    QString serial;       // --settings-read / --settings-write
    QString code;         // --code: the unit's security code
    QString file;         // --file: the 4096-byte block
};

struct UsageError {
    QString message;
};

inline constexpr int kExitDone = 0;
inline constexpr int kExitRefused = 1; // start-up refused to connect, or a database problem
inline constexpr int kExitUsage = 2;

// The arguments after the program name.
[[nodiscard]] std::variant<Options, UsageError> parseOptions(const QStringList& args);

[[nodiscard]] QString usageText();

} // namespace app
