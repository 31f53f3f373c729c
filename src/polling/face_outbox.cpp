#include "polling/face_outbox.h"

#include <QCoreApplication>

#include <chrono>

namespace polling {

namespace {
// How often the events of the waiting thread run when no line says anything: the
// window stays responsive during long downloads.
constexpr std::chrono::milliseconds kEventsEvery{50};
} // namespace

void FaceOutbox::post(std::function<void()> call)
{
    if (std::this_thread::get_id() == owner_) {
        call();
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    mail_.notify_one();
}

void FaceOutbox::lineDone()
{
    {
        const std::lock_guard lock(mutex_);
        ++linesDone_;
    }
    mail_.notify_one();
}

void FaceOutbox::deliver(std::unique_lock<std::mutex>& lock)
{
    while (!calls_.empty()) {
        std::function<void()> call = std::move(calls_.front());
        calls_.pop_front();
        lock.unlock();
        call();
        lock.lock();
    }
}

void FaceOutbox::waitForLines(int lines)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        deliver(lock);
        if (linesDone_ >= lines)
            break;
        lock.unlock();
        QCoreApplication::processEvents();
        lock.lock();
        deliver(lock);
        if (linesDone_ >= lines)
            break;
        mail_.wait_for(lock, kEventsEvery, [&] { return !calls_.empty() || linesDone_ >= lines; });
    }
    linesDone_ = 0;
}

} // namespace polling
