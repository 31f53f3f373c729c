#pragma once
// The connection state of the server and its scheduling: connect and disconnect,
// the timer ticks that start polling cycles, the re-arming rule, the stop
// sequence, pings, and the exit decision. GUI-free: it talks to the operator only
// through Face.

#include "link/clock.h"
#include "link/line_factory.h"
#include "schedule/face.h"
#include "schedule/problems.h"
#include "schedule/timers.h"
#include "store/database.h"

#include <QString>
#include <cstdint>
#include <memory>

namespace polling {
class Poller;
}

namespace schedule {

// Texts of the connection commands.
namespace text {
inline const QString kConnect = QStringLiteral("Σύνδεση");
inline const QString kDisconnect = QStringLiteral("Αποσύνδεση");
inline const QString kOnlineSuffix = QStringLiteral(" / Σε σύνδεση");
inline const QString kDisconnectQuestion =
    QStringLiteral("Είστε βέβαιοι ότι θέλετε να αποσυνδεθείτε ;");
inline const QString kDisconnecting = QStringLiteral("Αποσύνδεση. Παρακαλώ περιμένετε");
inline const QString kExiting = QStringLiteral("Τερματισμός. Παρακαλώ περιμένετε");
inline const QString kOffline = QStringLiteral("ΟΧΙ");
inline const QString kOnline = QStringLiteral("ΝΑΙ");
inline const QString kProgramming = QStringLiteral("ΠΡΟΓΡΑΜΜΑΤΙΣΜΟΣ");
inline const QString kDetect = QStringLiteral("Αναζήτηση συστημάτων");
} // namespace text

// Interval of SystemScan after a cycle that does not stop: 500 ms when records are
// pending or a terminal request is open; otherwise (10 - s) * 1000 ms where s is
// the whole seconds since the cycle started, at least 1000 ms, and 10000 ms when
// the clock went back.
[[nodiscard]] int rearmInterval(std::int64_t cycleStartMs, std::int64_t nowMs, bool recordsPending,
                                bool openRequests);

// Marks every waiting ping as served; returns how many.
int servePings(store::Database& db);
[[nodiscard]] bool hasOpenTerminalRequest(store::Database& db);

// The caption with the version (major 1, minor 1, revision 2 give "v1.12").
[[nodiscard]] QString versionCaption(int major, int minor, int revision);

class Engine {
  public:
    Engine(store::Database& db, Face& face, Timers& timers, link::LineFactory& lines,
           link::Clock& clock, QString baseCaption);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Operator commands.
    void cmd_Connect_Click();
    // Exit decision shared by the menu item and the window's close button. Returns
    // true when the program ends now (database closed, Face::quit called); false
    // when the exit waits for the running work (window must stay).
    bool exitDecision();
    // Headless SIGINT/SIGTERM: a confirmed disconnect that also ends the program
    // after the stop sequence, with exit status 0.
    void requestStopAndExit();

    // Timer ticks.
    void onTimer(TimerId id);
    void SystemScan_Timer();
    void NewTrmReqCheck_Timer();
    void PingRequest_Timer();

    // Flags of the main window.
    [[nodiscard]] bool LinkActive() const { return linkActive_; }
    // The unit search holds the link while it runs (LinkActive) and is cancelled
    // through StopRequested; an exit asked for meanwhile waits for its end.
    void setLinkActive(bool on) { linkActive_ = on; }
    void setStopRequested(bool on) { stopRequested_ = on; }
    [[nodiscard]] bool StopRequested() const { return stopRequested_; }
    [[nodiscard]] bool ExitRequested() const { return exitRequested_; }
    void setCompactionOK(bool ok) { compactionOK_ = ok; }
    [[nodiscard]] bool CompactionOK() const { return compactionOK_; }
    [[nodiscard]] int cyclesRun() const { return cyclesRun_; }
    // Headless --cycles N: after N cycles the engine disconnects by itself and ends.
    void setCycleLimit(int cycles) { cycleLimit_ = cycles; }

    [[nodiscard]] store::Database& database() { return db_; }
    [[nodiscard]] Face& face() { return face_; }
    [[nodiscard]] polling::Poller& poller() { return *poller_; }
    [[nodiscard]] const QString& baseCaption() const { return baseCaption_; }

  private:
    void runCycle();
    void rearm(std::int64_t cycleStartMs, bool recordsPending);
    void stopSequence();
    void endProgram(int exitCode);
    // The confirmed-disconnect state, with ExitRequested when the program ends after it.
    void requestStop(const QString& status, bool exit);

    store::Database& db_;
    Face& face_;
    Timers& timers_;
    link::LineFactory& lines_;
    link::Clock& clock_;
    QString baseCaption_;
    ProblemLog problems_;
    std::unique_ptr<polling::Poller> poller_;
    bool linkActive_ = false;
    bool stopRequested_ = false;
    bool exitRequested_ = false;
    bool compactionOK_ = true;
    bool inCycle_ = false;
    bool ended_ = false; // database closed and Face::quit called
    int cyclesRun_ = 0;
    int cycleLimit_ = 0;
};

} // namespace schedule
