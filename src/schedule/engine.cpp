#include "schedule/engine.h"

#include "polling/poller.h"
#include "store/systems.h"

namespace schedule {

namespace {

constexpr int kPendingMs = 500;
constexpr int kCyclePeriodS = 10;
constexpr int kClockWentBackMs = 10000;
constexpr int kShortestWaitMs = 1000;

} // namespace

int rearmInterval(std::int64_t cycleStartMs, std::int64_t nowMs, bool recordsPending,
                  bool openRequests)
{
    if (recordsPending || openRequests)
        return kPendingMs;
    if (nowMs < cycleStartMs)
        return kClockWentBackMs;
    const std::int64_t s = (nowMs - cycleStartMs) / 1000;
    if (s >= kCyclePeriodS)
        return kShortestWaitMs;
    return static_cast<int>((kCyclePeriodS - s) * 1000);
}

int servePings(store::Database& db)
{
    store::Statement update = db.prepare(
        "UPDATE Terminal_Ping_Requests SET TrmPingReq_Served = ? WHERE TrmPingReq_Served = ?");
    update.bind(1, 1).bind(2, 0);
    update.run();
    return db.changes();
}

bool hasOpenTerminalRequest(store::Database& db)
{
    store::Statement query = db.prepare(
        "SELECT TrmReq_Requestcompleted FROM Terminal_Requests WHERE TrmReq_Requestcompleted = ?");
    query.bind(1, 0);
    return query.step();
}

QString versionCaption(int major, int minor, int revision)
{
    return QStringLiteral("v%1.%2%3").arg(major).arg(minor).arg(revision);
}

Engine::Engine(store::Database& db, Face& face, Timers& timers, link::LineFactory& lines,
               link::Clock& clock, QString baseCaption)
    : db_(db), face_(face), timers_(timers), lines_(lines), clock_(clock),
      baseCaption_(std::move(baseCaption)), problems_(face),
      poller_(std::make_unique<polling::Poller>(db, face, problems_, lines, clock))
{
}

Engine::~Engine() = default;

void Engine::cmd_Connect_Click()
{
    if (face_.connectCaption() != text::kDisconnect) {
        if (exitRequested_ || linkActive_)
            return;
        face_.setConnectCaption(text::kDisconnect);
        face_.setCaption(baseCaption_ + text::kOnlineSuffix);
        face_.setDetectVisible(false);
        face_.setChangeSettingsEnabled(false);
        stopRequested_ = false;
        linkActive_ = true;
        problems_.clear();
        timers_.start(TimerId::PingRequest, kPingRequestMs);
        runCycle();
        return;
    }
    if (stopRequested_)
        return;
    if (!face_.ask(kAppTitle, text::kDisconnectQuestion, Icon::Warning))
        return;
    requestStop(text::kDisconnecting, false);
}

void Engine::requestStop(const QString& status, bool exit)
{
    face_.setStatus(status);
    face_.setCaption(baseCaption_);
    stopRequested_ = true;
    exitRequested_ = exitRequested_ || exit;
    face_.setConnectEnabled(false);
}

bool Engine::exitDecision()
{
    if (ended_)
        return true;
    if (linkActive_) {
        face_.setStatus(text::kExiting);
        exitRequested_ = true;
        face_.setConnectEnabled(false);
        return false;
    }
    endProgram(0);
    return true;
}

void Engine::requestStopAndExit()
{
    if (!linkActive_) {
        endProgram(0);
        return;
    }
    requestStop(text::kExiting, true);
    // A running cycle (or search) ends the program at its stop point; between
    // cycles there is nothing to finish, so the stop sequence runs now rather than
    // after one more cycle.
    if (!inCycle_ && face_.connectCaption() == text::kDisconnect) {
        timers_.stop(TimerId::SystemScan);
        timers_.stop(TimerId::NewTrmReqCheck);
        stopSequence();
    }
}

void Engine::onTimer(TimerId id)
{
    switch (id) {
    case TimerId::SystemScan:
        SystemScan_Timer();
        break;
    case TimerId::NewTrmReqCheck:
        NewTrmReqCheck_Timer();
        break;
    case TimerId::PingRequest:
        PingRequest_Timer();
        break;
    }
}

void Engine::SystemScan_Timer()
{
    timers_.stop(TimerId::SystemScan);
    timers_.stop(TimerId::NewTrmReqCheck);
    // Cycles never overlap, and a tick left over from before a disconnect starts nothing.
    if (inCycle_ || !linkActive_)
        return;
    runCycle();
}

void Engine::NewTrmReqCheck_Timer()
{
    timers_.stop(TimerId::NewTrmReqCheck);
    if (inCycle_ || !linkActive_)
        return;
    bool open = false;
    try {
        open = hasOpenTerminalRequest(db_);
    } catch (const store::StoreError& e) {
        problems_.report(databaseProblem(QString::fromUtf8(e.what())));
    }
    if (open)
        SystemScan_Timer();
    else
        timers_.start(TimerId::NewTrmReqCheck, kNewTrmReqCheckMs);
}

void Engine::PingRequest_Timer()
{
    timers_.stop(TimerId::PingRequest);
    if (!linkActive_)
        return;
    try {
        (void)servePings(db_);
    } catch (const store::StoreError& e) {
        problems_.report(databaseProblem(QString::fromUtf8(e.what())));
    }
    timers_.start(TimerId::PingRequest, kPingRequestMs);
}

void Engine::runCycle()
{
    inCycle_ = true;
    const polling::CycleResult cycle = poller_->runCycle(compactionOK_);
    ++cyclesRun_;
    if (cycleLimit_ > 0 && cyclesRun_ >= cycleLimit_ && !exitRequested_)
        requestStop(text::kExiting, true);
    if (stopRequested_ || exitRequested_)
        stopSequence();
    else
        rearm(cycle.startMs, cycle.recordsPending);
    inCycle_ = false;
}

void Engine::rearm(std::int64_t cycleStartMs, bool recordsPending)
{
    bool openRequests = false;
    if (!recordsPending) {
        try {
            openRequests = hasOpenTerminalRequest(db_);
        } catch (const store::StoreError& e) {
            problems_.report(databaseProblem(QString::fromUtf8(e.what())));
        }
    }
    const int interval = rearmInterval(cycleStartMs, clock_.nowMs(), recordsPending, openRequests);
    if (interval > kNewTrmReqCheckMs)
        timers_.start(TimerId::NewTrmReqCheck, kNewTrmReqCheckMs);
    timers_.start(TimerId::SystemScan, interval);
}

void Engine::stopSequence()
{
    timers_.stop(TimerId::PingRequest);
    timers_.stop(TimerId::SystemScan);
    timers_.stop(TimerId::NewTrmReqCheck);
    try {
        store::setAllUsedOffline(db_);
    } catch (const store::StoreError& e) {
        problems_.report(databaseProblem(QString::fromUtf8(e.what())));
    }
    poller_->closeLines();
    for (int row = 0; row < face_.gridRowCount(); ++row)
        face_.setGridCell(row, 8, text::kOffline);
    linkActive_ = false;
    if (exitRequested_) {
        endProgram(0);
        return;
    }
    face_.setStatus(QString());
    face_.setChangeSettingsEnabled(true);
    face_.setConnectCaption(text::kConnect);
    face_.setConnectEnabled(true);
    face_.setDetectVisible(true);
}

void Engine::endProgram(int exitCode)
{
    if (ended_)
        return;
    ended_ = true;
    db_.close();
    face_.quit(exitCode);
}

} // namespace schedule
