#include "web/liveness.h"

#include "store/terminal_queues.h"
#include "web/log.h"

namespace web {

namespace {

constexpr int kCheckEveryMs = 500;
constexpr int kNextPingAfterMs = 2000;

std::int64_t nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

Liveness::Liveness(ReadPool& pool, std::function<void()> changed)
    : pool_(pool), changed_(std::move(changed)), thread_([this] { run(); })
{
}

Liveness::~Liveness()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

ServerLiveness Liveness::state()
{
    std::lock_guard lock(mutex_);
    return state_;
}

bool Liveness::pause(int ms)
{
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_; });
}

void Liveness::update(bool alive, std::int64_t pingQueuedMs)
{
    bool different = false;
    {
        std::lock_guard lock(mutex_);
        different = state_.alive != alive;
        if (alive)
            state_.downSinceMs.reset();
        else if (state_.alive.value_or(true))
            state_.downSinceMs = pingQueuedMs;
        state_.alive = alive;
    }
    if (different)
        changed_();
}

void Liveness::run()
{
    while (true) {
        std::optional<std::int64_t> ping;
        const std::int64_t queued = nowMs();
        bool answered = false;
        try {
            pool_.with([&](store::Database& db) { ping = store::queueTerminalPing(db); });
            while (!answered && nowMs() - queued < kAnswerWithinMs) {
                if (pause(kCheckEveryMs))
                    break;
                pool_.with([&](store::Database& db) {
                    answered = store::terminalPingServed(db, *ping).value_or(false);
                });
            }
            pool_.with([&](store::Database& db) { store::removeTerminalPing(db, *ping); });
        } catch (const store::StoreError& e) {
            qCDebug(lcWeb) << "ping:" << e.what();
        }
        {
            std::lock_guard lock(mutex_);
            if (stop_)
                return;
        }
        update(answered, queued);
        if (pause(kNextPingAfterMs))
            return;
    }
}

} // namespace web
