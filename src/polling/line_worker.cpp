#include "polling/line_worker.h"

namespace polling {

LineWorker::LineWorker(int comPort) : thread_(QThread::create([this] { run(); }))
{
    thread_->setObjectName(QStringLiteral("COM%1").arg(comPort));
    thread_->start();
}

LineWorker::~LineWorker()
{
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    thread_->wait();
}

void LineWorker::post(std::function<void()> job)
{
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void LineWorker::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

} // namespace polling
