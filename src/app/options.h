#pragma once
// The command line of veltrano-server:
//   veltrano-server [--data-dir DIR] [--port COMn=PATH ...] [--verbose]
//                   [--headless (--search | --connect [--cycles N])]

#include "link/port_map.h"

#include <QString>
#include <QStringList>
#include <variant>
#include <vector>

namespace app {

enum class Mode {
    Help,            // --help or -h anywhere: print the usage, nothing else
    Window,          // no --headless
    HeadlessSearch,  // --headless --search
    HeadlessConnect, // --headless --connect
};

struct Options {
    QString dataDir; // empty: the user's application data folder
    std::vector<link::PortMapping> ports;
    Mode mode = Mode::Window;
    int cycles = 0;       // --cycles N; 0: until a signal
    bool verbose = false; // debug output of every layer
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
