#pragma once
// A thread of its own for one serial line. Jobs run there one after another, so the
// line's port is opened, used and closed on that thread and its waits hold up
// nothing else: the other lines and the window go on meanwhile.

#include <QThread>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace polling {

class LineWorker {
  public:
    explicit LineWorker(int comPort);
    // Runs the jobs still queued, then ends the thread.
    ~LineWorker();
    LineWorker(const LineWorker&) = delete;
    LineWorker& operator=(const LineWorker&) = delete;

    void post(std::function<void()> job);

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool ending_ = false;
    // A QThread rather than a plain one: the port's notifier needs the thread's own
    // event dispatcher.
    std::unique_ptr<QThread> thread_;
};

} // namespace polling
