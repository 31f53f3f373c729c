#include "web/live_feed.h"

namespace web {

void LiveFeed::changed()
{
    {
        std::lock_guard lock(mutex_);
        ++version_;
    }
    cv_.notify_all();
}

std::optional<std::uint64_t> LiveFeed::waitBeyond(std::uint64_t seen,
                                                  std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, timeout, [&] { return closed_ || version_ > seen; });
    if (closed_ || version_ <= seen)
        return std::nullopt;
    return version_;
}

std::uint64_t LiveFeed::version()
{
    std::lock_guard lock(mutex_);
    return version_;
}

void LiveFeed::close()
{
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    cv_.notify_all();
}

bool LiveFeed::closed()
{
    std::lock_guard lock(mutex_);
    return closed_;
}

} // namespace web
