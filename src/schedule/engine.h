#pragma once
// The connection state of the server and its scheduling: connect and disconnect,
// the timer ticks that start polling cycles, the re-arming rule, the stop
// sequence, pings, and the exit decision. GUI-free: it talks to the operator only
// through the face, keeps one state and derives the controls from it.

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
#include <vector>

namespace schedule {
namespace link = veltrano::link;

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

    // The off-line window once start-up is done: the buttons shown, the connect
    // button enabled when at least one sound unit is in use.
    void showOffline(bool connectAllowed);

    // Operator commands.
    // Off line: goes on line and runs the first cycle at once. Otherwise nothing.
    void connect();
    // On line: asks the operator, and once confirmed, the running or next cycle is
    // the last; then the stop sequence. Otherwise (off line, stopping already) nothing.
    void disconnect();
    // The connect button: connect() off line, disconnect() on line.
    void toggleConnection();
    // Exit decision shared by the menu item and the window's close button. Returns
    // true when the program ends now (database closed, Face::quit called); false
    // when the exit waits for the running work (window must stay).
    bool exitDecision();
    // Headless SIGINT/SIGTERM: a confirmed disconnect that also ends the program
    // after the stop sequence, with exit status 0. During a search: the search stops
    // after its current attempt, registers nothing and ends the program.
    void requestStopAndExit();

    // The port search holds the serial link as a connection does, and only off line.
    // Enters the searching state; false (nothing changed) when not off line.
    [[nodiscard]] bool beginSearch();
    // A click on the search button while searching: the search stops after its
    // current attempt.
    void cancelSearch();
    [[nodiscard]] bool searching() const
    {
        return state_ == State::Searching || state_ == State::CancellingSearch;
    }
    // The search stops at its next check: cancelled, or the program is to end.
    [[nodiscard]] bool searchMustStop() const
    {
        return state_ == State::CancellingSearch || exitRequested_;
    }
    // Wind-up of a search. When an exit was asked for meanwhile the program ends.
    // Otherwise the off-line window again, the connect button enabled as given, or
    // left as it was without a value (a cancelled search, a failed registration).
    void endSearch(std::optional<bool> connectEnabled);

    // A settings procedure holds the serial link and the main window, only off line.
    // Disables the window; false (nothing changed) when not off line.
    [[nodiscard]] bool beginSettings();
    // An exit was asked for: the procedure ends at its next safe point.
    [[nodiscard]] bool settingsMustStop() const { return exitRequested_; }
    // The window enabled again, or, when an exit was asked for meanwhile, the end of
    // the program.
    void endSettings();

    // A tick of one of the timers, of the schedule it was armed for.
    void onTimer(TimerId id, int schedule = 0);
    // A terminal queued a request or a ping and the database server said so: served
    // now rather than at the next tick. Only on line and not while stopping; a cycle
    // that runs meanwhile sees the request when it re-arms.
    void requestsQueued();
    void pingsQueued();

    // A search, a settings procedure or a connection holds the serial link.
    [[nodiscard]] bool linkActive() const
    {
        return state_ == State::Searching || state_ == State::CancellingSearch
               || state_ == State::InSettings || state_ == State::Online
               || state_ == State::Stopping;
    }
    [[nodiscard]] bool connected() const
    {
        return state_ == State::Online || state_ == State::Stopping;
    }
    // A confirmed disconnect, or a cancelled search, waits for its stop point.
    [[nodiscard]] bool stopRequested() const
    {
        return state_ == State::Stopping || state_ == State::CancellingSearch;
    }
    [[nodiscard]] bool exitRequested() const { return exitRequested_; }
    // Cycles that every schedule has run (with one schedule: its cycles).
    [[nodiscard]] int cyclesRun() const { return cyclesRun_; }
    // Headless --cycles N: after N cycles of every schedule the engine disconnects by
    // itself and ends.
    void setCycleLimit(int cycles) { cycleLimit_ = cycles; }

  private:
    enum class State {
        Offline,          // the link is free: connect, search or a settings procedure
        Searching,        // the port search holds the link
        CancellingSearch, // the search stops after its current attempt
        InSettings,       // a settings procedure holds the link and the window
        Online,           // cycles run
        Stopping,         // a confirmed disconnect: the running or next cycle is the last
        Ended,            // the database closed and Face::quit called
    };

    // Each serial line, or all of them together, runs its own cycles: one
    // schedule's re-arming never waits for another's cycle.
    struct Schedule {
        // Ticks and wake-ups arrive from inside a cycle's waits, on line and while
        // stopping alike, and must not start another cycle.
        bool running = false;
        // A stop was asked for and this schedule's last cycle is over.
        bool done = false;
        int cycles = 0;
    };

    // Time for the schedule's next cycle.
    void cycleDue(int schedule);
    // Time to look for an open terminal request, which starts a cycle at once.
    void requestCheckDue(int schedule);
    // Time to serve the pings the terminals queued.
    void pingsDue();
    void runCycle(int schedule);
    void cycleEnded(int schedule, const CycleResult& cycle);
    void rearm(int schedule, std::int64_t cycleStartMs, bool recordsPending);
    // A stop that need not wait for the next cycles: schedules between cycles are
    // done at once; the stop sequence runs when none is running.
    void stopBetweenCycles();
    [[nodiscard]] bool anyCycleRunning() const;
    // On line (or stopping), the schedule exists, and it is neither running nor done.
    [[nodiscard]] bool mayStartCycle(int schedule) const;
    void stopSequence();
    void endProgram(int exitCode);
    // A confirmed disconnect, or a search's stop; the program ends after it with `exit`.
    void requestStop(const QString& status, bool exit);
    // The caption, the buttons and the menu items of the state.
    [[nodiscard]] face::Controls controls() const;
    void showControls();
    void reportStoreError(const store::StoreError& error);

    store::Database& db_;
    face::Face& face_;
    face::UnitBoard& board_;
    face::ProblemLog& problems_;
    Timers& timers_;
    Cycles& cycles_;
    const link::Clock& clock_;
    QString baseCaption_;
    State state_ = State::Offline;
    // Kept beside the state: a close may come during a search, a settings procedure,
    // a connection or its stop, and each first winds up in its own way; the program
    // ends once the link is free.
    bool exitRequested_ = false;
    // The schedules of the connection (kept after it for cyclesRun()).
    std::vector<Schedule> schedules_;
    // Off line, the connect button is enabled: a sound unit is in use, or a
    // connection ran.
    bool connectAllowed_ = false;
    int cyclesRun_ = 0;
    int cyclesAtConnect_ = 0;
    int cycleLimit_ = 0;
};

} // namespace schedule
