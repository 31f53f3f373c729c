#pragma once
// The connection state of the server and its scheduling: connect and disconnect,
// the timer ticks that start polling cycles, the re-arming rule, the stop
// sequence, pings, and the exit decision. GUI-free: it talks to the operator only
// through the face, and keeps the state of the controls itself.

#include "face/face.h"
#include "face/problems.h"
#include "face/unit_board.h"
#include "link/clock.h"
#include "schedule/cycles.h"
#include "schedule/timers.h"
#include "store/database.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace schedule {

// Interval of SystemScan after a cycle that does not stop: 500 ms when records are
// pending or a terminal request is open; otherwise (10 - s) * 1000 ms where s is
// the whole seconds since the cycle started, at least 1000 ms, and 10000 ms when
// the clock went back.
[[nodiscard]] int rearmInterval(std::int64_t cycleStartMs, std::int64_t nowMs, bool recordsPending,
                                bool openRequests);

// The caption with the version (major 1, minor 1, revision 2 give "v1.12").
[[nodiscard]] QString versionCaption(int major, int minor, int revision);

// What the engine works with; every part outlives it.
struct EngineParts {
    store::Database& db;
    face::Face& face;
    face::UnitBoard& board;
    face::ProblemLog& problems;
    Timers& timers;
    Cycles& cycles;
    const link::Clock& clock;
};

class Engine {
  public:
    Engine(const EngineParts& parts, QString baseCaption);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The off-line window once start-up is done: the buttons shown, cmd_Connect
    // enabled when at least one sound unit is in use.
    void showOffline(bool connectAllowed);

    // Operator commands.
    void cmd_Connect_Click();
    // Exit decision shared by the menu item and the window's close button. Returns
    // true when the program ends now (database closed, Face::quit called); false
    // when the exit waits for the running work (window must stay).
    bool exitDecision();
    // Headless SIGINT/SIGTERM: a confirmed disconnect that also ends the program
    // after the stop sequence, with exit status 0. During a search: the search stops
    // after its current attempt, registers nothing and ends the program.
    void requestStopAndExit();

    // The port search holds the serial link as a connection does, and only off line.
    // Enters the searching state; false (nothing changed) when on line, already
    // searching or about to end.
    [[nodiscard]] bool beginSearch();
    // A click on cmd_Detect while searching: the search stops after its current attempt.
    void cancelSearch();
    [[nodiscard]] bool searching() const
    {
        return controls_.detect == face::DetectCaption::CancelSearch;
    }
    // The search stops at its next check: cancelled, or the program is to end.
    [[nodiscard]] bool searchMustStop() const { return stopRequested_ || exitRequested_; }
    // Wind-up of a search. When an exit was asked for meanwhile the program ends.
    // Otherwise the off-line window again, cmd_Connect enabled as given, or left as
    // it was without a value (a cancelled search, a failed registration).
    void endSearch(std::optional<bool> connectEnabled);

    // A settings procedure holds the serial link and the main window, only off line.
    // Disables the window; false (nothing changed) when on line, searching, in a
    // procedure already or about to end.
    [[nodiscard]] bool beginSettings();
    // An exit was asked for: the procedure ends at its next safe point.
    [[nodiscard]] bool settingsMustStop() const { return exitRequested_; }
    // The window enabled again, or, when an exit was asked for meanwhile, the end of
    // the program.
    void endSettings();

    // Timer ticks.
    void onTimer(TimerId id);
    void SystemScan_Timer();
    void NewTrmReqCheck_Timer();
    void PingRequest_Timer();
    // A terminal queued a request or a ping and the database server said so: served
    // now rather than at the next tick. Only on line and not while stopping; a cycle
    // that runs meanwhile sees the request when it re-arms.
    void requestsQueued();
    void pingsQueued();

    // Flags of the main window.
    [[nodiscard]] bool LinkActive() const { return linkActive_; }
    [[nodiscard]] bool StopRequested() const { return stopRequested_; }
    [[nodiscard]] bool ExitRequested() const { return exitRequested_; }
    [[nodiscard]] int cyclesRun() const { return cyclesRun_; }
    // Headless --cycles N: after N cycles the engine disconnects by itself and ends.
    void setCycleLimit(int cycles) { cycleLimit_ = cycles; }

    [[nodiscard]] const face::Controls& controls() const { return controls_; }
    [[nodiscard]] bool connected() const
    {
        return controls_.connect == face::ConnectCaption::Disconnect;
    }

  private:
    void runCycle();
    void rearm(std::int64_t cycleStartMs, bool recordsPending);
    void stopSequence();
    void endProgram(int exitCode);
    // The confirmed-disconnect state, with ExitRequested when the program ends after it.
    void requestStop(const QString& status, bool exit);
    void setConnectEnabled(bool on);
    void reportStoreError(const store::StoreError& error);

    store::Database& db_;
    face::Face& face_;
    face::UnitBoard& board_;
    face::ProblemLog& problems_;
    Timers& timers_;
    Cycles& cycles_;
    const link::Clock& clock_;
    QString baseCaption_;
    face::Controls controls_;
    bool linkActive_ = false;
    bool stopRequested_ = false;
    bool exitRequested_ = false;
    bool inCycle_ = false;
    bool ended_ = false; // database closed and Face::quit called
    int cyclesRun_ = 0;
    int cycleLimit_ = 0;
};

} // namespace schedule
