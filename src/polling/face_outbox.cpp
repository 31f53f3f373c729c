#include "polling/face_outbox.h"

namespace polling {

void FaceOutbox::post(std::function<void()> call)
{
    if (std::this_thread::get_id() == owner_) {
        call();
        return;
    }
    bool first = false;
    {
        const std::lock_guard lock(mutex_);
        first = calls_.empty();
        calls_.push_back(std::move(call));
    }
    // A delivery already queued takes this call too.
    if (first)
        QMetaObject::invokeMethod(
            &receiver_, [this] { deliver(); }, Qt::QueuedConnection);
}

void FaceOutbox::deliver()
{
    std::deque<std::function<void()>> calls;
    {
        const std::lock_guard lock(mutex_);
        calls.swap(calls_);
    }
    for (std::function<void()>& call : calls)
        call();
}

} // namespace polling
