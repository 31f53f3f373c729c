#pragma once
// The two ways the server runs: with its window, or as a headless service. Each
// returns the program's exit status; the application object must exist (a
// QApplication for the window).

#include "app/options.h"
#include "app/startup.h"

namespace ui {
class Mainfrm;
}

namespace app {

[[nodiscard]] int runWindow(const Options& options);
[[nodiscard]] int runHeadlessConnect(const Options& options);
// The port search and registration, then the end: 0 done (also when cancelled by
// SIGINT or SIGTERM, nothing written then), 1 when the registration failed or the
// start-up refused.
[[nodiscard]] int runHeadlessSearch(const Options& options);
// --settings-read or --settings-write: 0 done, 1 anything else (the messages say why).
[[nodiscard]] int runHeadlessSettings(const Options& options);

// Keeps the window's menu item of the automatic connection in the preferences as
// the operator switches it, and returns the start-up hooks that show the option and
// the window.
[[nodiscard]] StartupHooks attachWindow(ui::Mainfrm& window);

// Sets the names under which the preferences and the default data folder are kept.
void setApplicationNames();

} // namespace app
