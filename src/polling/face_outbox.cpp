#include "polling/face_outbox.h"

namespace polling {

void FaceOutbox::post(std::function<void()> call)
{
    if (std::this_thread::get_id() == owner_) {
        call();
        return;
    }
    QMetaObject::invokeMethod(&receiver_, std::move(call), Qt::QueuedConnection);
}

} // namespace polling
