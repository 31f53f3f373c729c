#pragma once
// What the lines' workers tell the operator (a unit on or off line, a problem, what a
// visit stored), carried to the thread that made the outbox: the window and the
// headless service are only ever touched there, with values.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace polling {

class FaceOutbox {
  public:
    FaceOutbox() = default;
    FaceOutbox(const FaceOutbox&) = delete;
    FaceOutbox& operator=(const FaceOutbox&) = delete;

    // On the outbox's own thread the call runs at once; from any other it waits
    // there for deliver(), in the order posted.
    void post(std::function<void()> call);
    // A line's work is over (any thread).
    void lineDone();
    // On the outbox's own thread: delivers the calls as they come until `lines`
    // lineDone() calls arrived, running the thread's pending events (clicks, timer
    // ticks) in between.
    void waitForLines(int lines);

  private:
    void deliver(std::unique_lock<std::mutex>& lock);

    const std::thread::id owner_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::condition_variable mail_;
    std::deque<std::function<void()>> calls_;
    int linesDone_ = 0;
};

} // namespace polling
