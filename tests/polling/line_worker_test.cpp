// A line's worker runs the jobs given to it in order, on a thread of its own, and
// ends only after the jobs still queued.

#include "polling/line_worker.h"
#include "support/qt_app.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(LineWorker, RunsItsJobsInOrderOnItsOwnThreadAndFinishesThemBeforeItEnds)
{
    testsupport::ensureApplication();
    std::vector<int> done;
    std::vector<std::thread::id> threads;
    {
        polling::LineWorker worker(4);
        for (int i = 0; i < 200; ++i)
            worker.post([&done, &threads, i] {
                done.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
    }
    ASSERT_EQ(done.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(done[static_cast<std::size_t>(i)], i);
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    EXPECT_EQ(std::count(threads.begin(), threads.end(), threads.front()), 200);
}

} // namespace
