// The unit's summer-time calendar of sample times.

#include "polling/sample_times.h"

#include <gtest/gtest.h>

namespace {

QDateTime wall(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

struct SampleCase {
    const char* name;
    QDateTime from;
    bool summer;
    int interval;
    QDateTime to;
    bool summerAfter;
};

class SampleTimes : public ::testing::TestWithParam<SampleCase> {};

TEST_P(SampleTimes, FollowTheUnitsClock)
{
    const SampleCase& c = GetParam();
    const polling::SampleTime next = polling::nextSample({c.from, c.summer}, c.interval);
    EXPECT_EQ(next.at, c.to);
    EXPECT_EQ(next.summer, c.summerAfter);
}

// 2024: summer time from Sunday 31 March, to Sunday 27 October.
INSTANTIATE_TEST_SUITE_P(
    Clock, SampleTimes,
    ::testing::Values(
        SampleCase{"winter", wall(2024, 1, 10, 8, 0), false, 15, wall(2024, 1, 10, 8, 15), false},
        SampleCase{"beforeSpringSwitch", wall(2024, 3, 31, 2, 30), false, 15,
                   wall(2024, 3, 31, 2, 45), false},
        SampleCase{"springSwitchJumpsAnHour", wall(2024, 3, 31, 2, 45), false, 15,
                   wall(2024, 3, 31, 4, 0), true},
        SampleCase{"longIntervalOverTheSpringSwitch", wall(2024, 3, 30, 22, 0), false, 360,
                   wall(2024, 3, 31, 5, 0), true},
        SampleCase{"summer", wall(2024, 7, 1, 12, 0), true, 60, wall(2024, 7, 1, 13, 0), true},
        SampleCase{"autumnSwitchGoesBackAnHour", wall(2024, 10, 27, 3, 45), true, 15,
                   wall(2024, 10, 27, 3, 0), false},
        SampleCase{"repeatedHourStaysWinter", wall(2024, 10, 27, 3, 0), false, 15,
                   wall(2024, 10, 27, 3, 15), false},
        SampleCase{"newYear", wall(2024, 12, 31, 23, 50), false, 15, wall(2025, 1, 1, 0, 5),
                   false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SampleTimes, AnInvalidTimeStaysInvalid)
{
    EXPECT_FALSE(polling::nextSample({QDateTime(), true}, 15).at.isValid());
}

} // namespace
