#pragma once
// What the lines' workers tell the operator (a unit on or off line, a problem, what a
// visit stored, the end of a line's cycle), carried to the thread that made the
// outbox: the window and the headless service are only ever touched there, with
// values, in the order posted.

#include <QObject>
#include <QString>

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

    // On the outbox's own thread the call runs at once; from any other it runs there
    // from the thread's event loop. Calls not yet run when the outbox goes are dropped.
    void post(std::function<void()> call);

    // A copy of a text that shares nothing with it: a worker's text handed to the
    // outbox's thread, whose count of references the two threads would share.
    [[nodiscard]] static QString own(const QString& text)
    {
        return QString(text.constData(), text.size());
    }

  private:
    void deliver();

    const std::thread::id owner_ = std::this_thread::get_id();
    // The calls are handed over under this lock, so that what the worker built happens
    // before what the outbox's thread does with it; the event only says "there are
    // calls".
    std::mutex mutex_;
    std::deque<std::function<void()>> calls_;
    // Last: gone first, with the deliveries still queued for it.
    QObject receiver_;
};

} // namespace polling
