#pragma once
// What the lines' workers tell the operator (a unit on or off line, a problem, what a
// visit stored, the end of a line's cycle), carried to the thread that made the
// outbox: the window and the headless service are only ever touched there, with
// values, in the order posted.

#include <QObject>

#include <functional>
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

  private:
    const std::thread::id owner_ = std::this_thread::get_id();
    QObject receiver_;
};

} // namespace polling
