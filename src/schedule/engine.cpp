#include "schedule/engine.h"

#include "face/texts.h"
#include "schedule/log.h"
#include "store/systems.h"
#include "store/terminal_queues.h"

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

QString versionCaption(int major, int minor, int revision)
{
    return QStringLiteral("v%1.%2%3").arg(major).arg(minor).arg(revision);
}

namespace text = face::text;

Engine::Engine(const EngineParts& parts, QString baseCaption)
    : db_(parts.db), face_(parts.face), board_(parts.board), problems_(parts.problems),
      timers_(parts.timers), cycles_(parts.cycles), clock_(parts.clock),
      baseCaption_(std::move(baseCaption))
{
    controls_.caption = baseCaption_;
}

void Engine::showOffline(bool connectAllowed)
{
    controls_.connectEnabled = connectAllowed;
    controls_.connectVisible = true;
    controls_.detectVisible = true;
    face_.showControls(controls_);
}

void Engine::setConnectEnabled(bool on)
{
    controls_.connectEnabled = on;
    face_.showControls(controls_);
}

void Engine::reportStoreError(const store::StoreError& error)
{
    problems_.report(face::databaseProblem(QString::fromUtf8(error.what())));
}

void Engine::cmd_Connect_Click()
{
    if (!connected()) {
        if (exitRequested_ || linkActive_)
            return;
        qCInfo(lcSchedule) << "going on line";
        controls_.connect = face::ConnectCaption::Disconnect;
        controls_.caption = baseCaption_ + text::kOnlineSuffix;
        controls_.detectVisible = false;
        controls_.changeSettingsEnabled = false;
        face_.showControls(controls_);
        stopRequested_ = false;
        linkActive_ = true;
        problems_.clear();
        timers_.start(TimerId::PingRequest, kPingRequestMs);
        runCycle();
        return;
    }
    if (stopRequested_)
        return;
    if (!face_.ask(face::kAppTitle, text::kDisconnectQuestion, face::Icon::Warning))
        return;
    requestStop(text::kDisconnecting, false);
}

void Engine::requestStop(const QString& status, bool exit)
{
    face_.setStatus(status);
    stopRequested_ = true;
    exitRequested_ = exitRequested_ || exit;
    controls_.caption = baseCaption_;
    setConnectEnabled(false);
}

bool Engine::exitDecision()
{
    if (ended_)
        return true;
    if (linkActive_) {
        face_.setStatus(text::kExiting);
        exitRequested_ = true;
        setConnectEnabled(false);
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
    if (!inCycle_ && connected()) {
        timers_.stop(TimerId::SystemScan);
        timers_.stop(TimerId::NewTrmReqCheck);
        stopSequence();
    }
}

bool Engine::beginSearch()
{
    if (linkActive_ || exitRequested_ || ended_ || connected())
        return false;
    qCInfo(lcSchedule) << "searching the ports";
    controls_.detect = face::DetectCaption::CancelSearch;
    controls_.caption = baseCaption_ + text::kSearchingSuffix;
    controls_.connectVisible = false;
    controls_.changeSettingsEnabled = false;
    face_.setStatus(text::kWait);
    face_.showControls(controls_);
    stopRequested_ = false;
    linkActive_ = true;
    return true;
}

void Engine::cancelSearch()
{
    if (searching())
        stopRequested_ = true;
}

void Engine::endSearch(std::optional<bool> connectEnabled)
{
    if (exitRequested_) {
        endProgram(0);
        return;
    }
    face_.setStatus(QString());
    controls_.detect = face::DetectCaption::Search;
    controls_.changeSettingsEnabled = true;
    controls_.caption = baseCaption_;
    controls_.connectVisible = true;
    if (connectEnabled)
        controls_.connectEnabled = *connectEnabled;
    face_.showControls(controls_);
    linkActive_ = false;
}

bool Engine::beginSettings()
{
    if (linkActive_ || exitRequested_ || ended_ || connected())
        return false;
    qCInfo(lcSchedule) << "settings procedure";
    controls_.windowEnabled = false;
    face_.showControls(controls_);
    stopRequested_ = false;
    linkActive_ = true;
    return true;
}

void Engine::endSettings()
{
    if (exitRequested_) {
        endProgram(0);
        return;
    }
    controls_.windowEnabled = true;
    face_.showControls(controls_);
    linkActive_ = false;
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
        open = store::hasOpenTerminalRequest(db_);
    } catch (const store::StoreError& e) {
        reportStoreError(e);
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
        if (const int served = store::servePings(db_))
            qCDebug(lcSchedule) << "pings served:" << served;
    } catch (const store::StoreError& e) {
        reportStoreError(e);
    }
    timers_.start(TimerId::PingRequest, kPingRequestMs);
}

void Engine::requestsQueued()
{
    if (connected() && !stopRequested_)
        NewTrmReqCheck_Timer();
}

void Engine::pingsQueued()
{
    if (connected() && !stopRequested_)
        PingRequest_Timer();
}

void Engine::runCycle()
{
    inCycle_ = true;
    const CycleResult cycle = cycles_.runCycle();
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
            openRequests = store::hasOpenTerminalRequest(db_);
        } catch (const store::StoreError& e) {
            reportStoreError(e);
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
        reportStoreError(e);
    }
    cycles_.closeLines();
    board_.setAllOffline();
    linkActive_ = false;
    qCInfo(lcSchedule) << "off line";
    if (exitRequested_) {
        endProgram(0);
        return;
    }
    face_.setStatus(QString());
    controls_.changeSettingsEnabled = true;
    controls_.connect = face::ConnectCaption::Connect;
    controls_.connectEnabled = true;
    controls_.detectVisible = true;
    face_.showControls(controls_);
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
