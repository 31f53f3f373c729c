#pragma once
// The two ways the server runs: with its window, or as a headless service. Each
// returns the program's exit status; the application object must exist (a
// QApplication for the window).

#include "app/options.h"

namespace app {

[[nodiscard]] int runWindow(const Options& options);
[[nodiscard]] int runHeadlessConnect(const Options& options);

// Sets the names under which the settings and the default data folder are kept.
void setApplicationNames();

} // namespace app
