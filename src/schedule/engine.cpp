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
}

face::Controls Engine::controls() const
{
    face::Controls c;
    c.caption = baseCaption_;
    if (state_ == State::Online)
        c.caption += text::kOnlineSuffix;
    if (searching())
        c.caption += text::kSearchingSuffix;
    c.connect = connected() ? face::ConnectCaption::Disconnect : face::ConnectCaption::Connect;
    c.connectEnabled = connectAllowed_ && state_ != State::Stopping && !exitRequested_;
    c.connectVisible = !searching();
    c.detect = searching() ? face::DetectCaption::CancelSearch : face::DetectCaption::Search;
    c.detectVisible = !connected();
    c.changeSettingsEnabled = state_ == State::Offline || state_ == State::InSettings;
    c.windowEnabled = state_ != State::InSettings;
    return c;
}

void Engine::showControls()
{
    face_.showControls(controls());
}

void Engine::showOffline(bool connectAllowed)
{
    connectAllowed_ = connectAllowed;
    showControls();
}

void Engine::reportStoreError(const store::StoreError& error)
{
    problems_.report(face::databaseProblem(QString::fromUtf8(error.what())));
}

void Engine::connect()
{
    if (state_ != State::Offline)
        return;
    qCInfo(lcSchedule) << "going on line";
    state_ = State::Online;
    showControls();
    problems_.clear();
    timers_.start(TimerId::PingRequest, kPingRequestMs);
    runCycle();
}

void Engine::disconnect()
{
    if (state_ != State::Online)
        return;
    if (!face_.ask(face::kAppTitle, text::kDisconnectQuestion, face::Icon::Warning))
        return;
    requestStop(text::kDisconnecting, false);
}

void Engine::toggleConnection()
{
    if (connected())
        disconnect();
    else
        connect();
}

void Engine::requestStop(const QString& status, bool exit)
{
    face_.setStatus(status);
    if (state_ == State::Online)
        state_ = State::Stopping;
    else if (state_ == State::Searching)
        state_ = State::CancellingSearch;
    exitRequested_ = exitRequested_ || exit;
    showControls();
}

bool Engine::exitDecision()
{
    if (state_ == State::Ended)
        return true;
    if (linkActive()) {
        face_.setStatus(text::kExiting);
        exitRequested_ = true;
        showControls();
        return false;
    }
    endProgram(0);
    return true;
}

void Engine::requestStopAndExit()
{
    if (!linkActive()) {
        endProgram(0);
        return;
    }
    requestStop(text::kExiting, true);
    // A running cycle (or search) ends the program at its stop point; between
    // cycles there is nothing to finish, so the stop sequence runs now rather than
    // after one more cycle.
    if (!cycleRunning_ && connected()) {
        timers_.stop(TimerId::SystemScan);
        timers_.stop(TimerId::NewTrmReqCheck);
        stopSequence();
    }
}

bool Engine::beginSearch()
{
    if (state_ != State::Offline)
        return false;
    qCInfo(lcSchedule) << "searching the ports";
    state_ = State::Searching;
    face_.setStatus(text::kWait);
    showControls();
    return true;
}

void Engine::cancelSearch()
{
    if (state_ == State::Searching)
        state_ = State::CancellingSearch;
}

void Engine::endSearch(std::optional<bool> connectEnabled)
{
    if (exitRequested_) {
        endProgram(0);
        return;
    }
    face_.setStatus(QString());
    if (connectEnabled)
        connectAllowed_ = *connectEnabled;
    state_ = State::Offline;
    showControls();
}

bool Engine::beginSettings()
{
    if (state_ != State::Offline)
        return false;
    qCInfo(lcSchedule) << "settings procedure";
    state_ = State::InSettings;
    showControls();
    return true;
}

void Engine::endSettings()
{
    if (exitRequested_) {
        endProgram(0);
        return;
    }
    state_ = State::Offline;
    showControls();
}

void Engine::onTimer(TimerId id)
{
    switch (id) {
    case TimerId::SystemScan:
        cycleDue();
        break;
    case TimerId::NewTrmReqCheck:
        requestCheckDue();
        break;
    case TimerId::PingRequest:
        pingsDue();
        break;
    }
}

void Engine::cycleDue()
{
    timers_.stop(TimerId::SystemScan);
    timers_.stop(TimerId::NewTrmReqCheck);
    // Cycles never overlap, and a tick left over from before a disconnect starts nothing.
    if (cycleRunning_ || !connected())
        return;
    runCycle();
}

void Engine::requestCheckDue()
{
    timers_.stop(TimerId::NewTrmReqCheck);
    if (cycleRunning_ || !connected())
        return;
    bool open = false;
    try {
        open = store::hasOpenTerminalRequest(db_);
    } catch (const store::StoreError& e) {
        reportStoreError(e);
    }
    if (open)
        cycleDue();
    else
        timers_.start(TimerId::NewTrmReqCheck, kNewTrmReqCheckMs);
}

void Engine::pingsDue()
{
    timers_.stop(TimerId::PingRequest);
    if (!connected())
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
    if (state_ == State::Online)
        requestCheckDue();
}

void Engine::pingsQueued()
{
    if (state_ == State::Online)
        pingsDue();
}

void Engine::runCycle()
{
    cycleRunning_ = true;
    const CycleResult cycle = cycles_.runCycle();
    ++cyclesRun_;
    if (cycleLimit_ > 0 && cyclesRun_ >= cycleLimit_ && !exitRequested_)
        requestStop(text::kExiting, true);
    if (state_ == State::Stopping || exitRequested_)
        stopSequence();
    else
        rearm(cycle.startMs, cycle.recordsPending);
    cycleRunning_ = false;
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
    state_ = State::Offline;
    qCInfo(lcSchedule) << "off line";
    if (exitRequested_) {
        endProgram(0);
        return;
    }
    face_.setStatus(QString());
    connectAllowed_ = true;
    showControls();
}

void Engine::endProgram(int exitCode)
{
    if (state_ == State::Ended)
        return;
    state_ = State::Ended;
    db_.close();
    face_.quit(exitCode);
}

} // namespace schedule
