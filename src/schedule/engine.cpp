#include "schedule/engine.h"

#include "face/texts.h"
#include "schedule/log.h"
#include "store/systems.h"
#include "store/terminal_queues.h"

#include <algorithm>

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
    cyclesAtConnect_ = cyclesRun_;
    schedules_.assign(static_cast<std::size_t>(std::max(cycles_.openSchedules(), 1)), {});
    // Every schedule's first cycle starts now; one that ran on this thread may
    // already have ended the connection.
    for (int s = 0; s < static_cast<int>(schedules_.size()) && connected(); ++s)
        runCycle(s);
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
    if (connected())
        stopBetweenCycles();
}

void Engine::stopBetweenCycles()
{
    for (std::size_t s = 0; s < schedules_.size(); ++s) {
        Schedule& schedule = schedules_[s];
        if (schedule.running)
            continue;
        schedule.done = true;
        timers_.stop(TimerId::SystemScan, static_cast<int>(s));
        timers_.stop(TimerId::NewTrmReqCheck, static_cast<int>(s));
    }
    if (!anyCycleRunning())
        stopSequence();
}

bool Engine::anyCycleRunning() const
{
    return std::ranges::any_of(schedules_, &Schedule::running);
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

void Engine::onTimer(TimerId id, int schedule)
{
    switch (id) {
    case TimerId::SystemScan:
        cycleDue(schedule);
        break;
    case TimerId::NewTrmReqCheck:
        requestCheckDue(schedule);
        break;
    case TimerId::PingRequest:
        pingsDue();
        break;
    }
}

bool Engine::mayStartCycle(int schedule) const
{
    if (!connected() || schedule < 0 || schedule >= static_cast<int>(schedules_.size()))
        return false;
    const Schedule& s = schedules_[static_cast<std::size_t>(schedule)];
    return !s.running && !s.done;
}

void Engine::cycleDue(int schedule)
{
    timers_.stop(TimerId::SystemScan, schedule);
    timers_.stop(TimerId::NewTrmReqCheck, schedule);
    // A schedule's cycles never overlap, and a tick left over from before a disconnect
    // starts nothing.
    if (!mayStartCycle(schedule))
        return;
    runCycle(schedule);
}

void Engine::requestCheckDue(int schedule)
{
    timers_.stop(TimerId::NewTrmReqCheck, schedule);
    if (!mayStartCycle(schedule))
        return;
    bool open = false;
    try {
        open = store::hasOpenTerminalRequest(db_);
    } catch (const store::StoreError& e) {
        reportStoreError(e);
    }
    if (open)
        cycleDue(schedule);
    else
        timers_.start(TimerId::NewTrmReqCheck, schedule, kNewTrmReqCheckMs);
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
    for (int s = 0; s < static_cast<int>(schedules_.size()) && state_ == State::Online; ++s)
        requestCheckDue(s);
}

void Engine::pingsQueued()
{
    if (state_ == State::Online)
        pingsDue();
}

void Engine::runCycle(int schedule)
{
    schedules_[static_cast<std::size_t>(schedule)].running = true;
    cycles_.startCycle(schedule,
                       [this, schedule](const CycleResult& cycle) { cycleEnded(schedule, cycle); });
}

void Engine::cycleEnded(int schedule, const CycleResult& cycle)
{
    Schedule& ended = schedules_[static_cast<std::size_t>(schedule)];
    ended.running = false;
    ++ended.cycles;
    cyclesRun_ = cyclesAtConnect_ + std::ranges::min(schedules_, {}, &Schedule::cycles).cycles;
    const bool limitReached = cycleLimit_ > 0 && cyclesRun_ >= cycleLimit_ && !exitRequested_;
    if (limitReached)
        requestStop(text::kExiting, true);
    if (state_ != State::Stopping && !exitRequested_) {
        rearm(schedule, cycle.startMs, cycle.recordsPending);
        return;
    }
    // The running or next cycle of each schedule is its last; at the cycle limit
    // every schedule has run its cycles and those between cycles stop now.
    ended.done = true;
    if (limitReached)
        stopBetweenCycles();
    else if (std::ranges::all_of(schedules_, &Schedule::done))
        stopSequence();
}

void Engine::rearm(int schedule, std::int64_t cycleStartMs, bool recordsPending)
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
        timers_.start(TimerId::NewTrmReqCheck, schedule, kNewTrmReqCheckMs);
    timers_.start(TimerId::SystemScan, schedule, interval);
}

void Engine::stopSequence()
{
    timers_.stop(TimerId::PingRequest);
    for (int s = 0; s < static_cast<int>(schedules_.size()); ++s) {
        timers_.stop(TimerId::SystemScan, s);
        timers_.stop(TimerId::NewTrmReqCheck, s);
        schedules_[static_cast<std::size_t>(s)].done = true;
    }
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
