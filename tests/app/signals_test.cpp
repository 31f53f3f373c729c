#include "app/signals.h"

#include "support/qt_app.h"

#include <QEventLoop>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Runs the event loop until `count` signals were seen, at most a second.
void runUntilSeen(const std::vector<int>& seen, std::size_t count)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (seen.size() >= count)
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(TerminationSignals, DeliversSigintAndSigtermThroughTheEventLoop)
{
    testsupport::ensureApplication();
    std::vector<int> seen;
    app::TerminationSignals watcher([&seen](int s) { seen.push_back(s); });
    // Nothing runs inside the handler: the callback waits for the event loop.
    std::raise(SIGTERM);
    EXPECT_TRUE(seen.empty());
    std::raise(SIGINT);
    runUntilSeen(seen, 2);
    EXPECT_EQ(seen, (std::vector<int>{SIGTERM, SIGINT}));
}

TEST(TerminationSignals, PutsThePreviousHandlersBack)
{
    testsupport::ensureApplication();
    {
        std::vector<int> seen;
        app::TerminationSignals watcher([&seen](int s) { seen.push_back(s); });
        struct sigaction now {};
        ::sigaction(SIGTERM, nullptr, &now);
        EXPECT_NE(now.sa_handler, SIG_DFL);
    }
    struct sigaction after {};
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_DFL);
    // A second watcher can be made once the first is gone.
    std::vector<int> seen;
    app::TerminationSignals again([&seen](int s) { seen.push_back(s); });
    std::raise(SIGINT);
    runUntilSeen(seen, 1);
    EXPECT_EQ(seen, std::vector<int>{SIGINT});
}

} // namespace
