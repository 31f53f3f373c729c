// A chart's series thinned to what its pixel columns can show: a spike of one sample
// survives at every width, a column gives at most its lowest and highest sample, few
// samples come as they are, and a stretch without samples is a gap only when it is
// much longer than the spacing around it.

#include "web/decimate.h"

#include "web_test_support.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <vector>

namespace web {
namespace {

using webtest::kDayMs;
using webtest::kHourMs;
using webtest::kMinuteMs;
using webtest::utcMs;

struct Sample {
    std::int64_t utcMs;
    double value;
};

// A temperature that swings gently through the day, one sample every `stepMs`.
std::vector<Sample> evenSamples(std::int64_t fromMs, std::int64_t toMs, std::int64_t stepMs)
{
    std::vector<Sample> samples;
    // toMs is included. The value swings between 2 and 6 once a day, so spikes placed outside that
    // range stand apart.
    for (std::int64_t t = fromMs; t <= toMs; t += stepMs)
        samples.push_back({t, 4.0 + 2.0 * std::sin(double(t % kDayMs) / kDayMs * 6.283)});
    return samples;
}

// What one Decimator run gives: its items, whether it passed the samples through unthinned, and
// how many samples it was given.
struct Thinned {
    std::vector<ChartItem> items;
    bool raw = false;
    std::int64_t count = 0;
};

Thinned thin(const std::vector<Sample>& samples, std::int64_t fromMs, std::int64_t toMs,
             int columns)
{
    // Feeds the samples in order, then reads raw() and sampleCount() after finish(), the order
    // every test here uses.
    Decimator d(fromMs, toMs, columns);
    for (const Sample& s : samples)
        d.add(s.utcMs, s.value);
    Thinned t;
    t.items = d.finish();
    t.raw = d.raw();
    t.count = d.sampleCount();
    return t;
}

int gapCount(const std::vector<ChartItem>& items)
{
    // A gap is an empty ChartItem.
    return static_cast<int>(std::count(items.begin(), items.end(), std::nullopt));
}

bool contains(const std::vector<ChartItem>& items, const Sample& s)
{
    return std::any_of(items.begin(), items.end(), [&](const ChartItem& i) {
        // Exact double comparison, since points are expected to carry the samples' own values.
        return i && i->utcMs == s.utcMs && i->value == s.value;
    });
}

// Points in strictly rising time, each one of the samples (given in time order), no
// gap at either end and no two gaps in a row.
void expectWellFormed(const std::vector<ChartItem>& items, const std::vector<Sample>& samples,
                      const char* what)
{
    ASSERT_FALSE(items.empty()) << what;
    EXPECT_TRUE(items.front() && items.back()) << what << ": a gap at an end";
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i]) {
            EXPECT_TRUE(items[i - 1]) << what << ": two gaps in a row at " << i;
            continue;
        }
        EXPECT_GT(items[i]->utcMs, last) << what << " at " << i;
        last = items[i]->utcMs;
        // The binary search needs the samples sorted by time, which every caller keeps.
        const auto found =
            std::lower_bound(samples.begin(), samples.end(), last,
                             [](const Sample& s, std::int64_t t) { return s.utcMs < t; });
        ASSERT_TRUE(found != samples.end() && found->utcMs == last)
            << what << ": a point that is no sample, at " << i;
        EXPECT_EQ(found->value, items[i]->value) << what << " at " << i;
    }
}

// The whole year with its last minute included: 365 × 1440 = 525 600 one-minute samples.
const std::int64_t kYearFrom = utcMs(2026, 1, 1);
const std::int64_t kYearTo = utcMs(2027, 1, 1) - kMinuteMs;

TEST(Decimate, ASpikeOfOneSampleSurvivesAtEveryWidth)
{
    std::vector<Sample> samples = evenSamples(kYearFrom, kYearTo, kMinuteMs);
    ASSERT_EQ(samples.size(), 365u * 24 * 60);
    const Sample high{utcMs(2026, 5, 17, 13, 41), 38.5};
    const Sample low{utcMs(2026, 11, 2, 3, 7), -30.25};
    for (const Sample& spike : {high, low})
        samples[std::size_t((spike.utcMs - kYearFrom) / kMinuteMs)] = spike;

    for (int columns : {100, 1000, 4000}) {
        const Thinned t = thin(samples, kYearFrom, kYearTo, columns);
        SCOPED_TRACE(columns);
        // 525 600 samples are far more than two per column, even at 4000 columns.
        EXPECT_FALSE(t.raw);
        EXPECT_EQ(t.count, std::int64_t(samples.size()));
        EXPECT_TRUE(contains(t.items, high));
        EXPECT_TRUE(contains(t.items, low));
        // Evenly spaced samples leave no gap.
        EXPECT_EQ(gapCount(t.items), 0);
        expectWellFormed(t.items, samples, "a year");

        // At most the lowest and the highest of each column.
        std::map<std::int64_t, int> perColumn;
        // Column = offset × columns / span, clamped. The last sample's offset equals span and
        // would give column `columns`, so at 100 columns it maps to 99. The product stays below
        // about 3.2·10^10 × 4000, well inside int64.
        for (const ChartItem& i : t.items)
            ++perColumn[std::min<std::int64_t>(
                (i->utcMs - kYearFrom) * columns / (kYearTo - kYearFrom), columns - 1)];
        // At 4000 columns there are about 131 samples a column, so none is empty.
        EXPECT_EQ(perColumn.size(), std::size_t(columns)) << "every column has samples";
        for (const auto& [column, points] : perColumn)
            EXPECT_LE(points, 2) << "column " << column;
    }
}

TEST(Decimate, TwoSamplesAColumnOrFewerComeAsTheyAre)
{
    const std::int64_t from = utcMs(2026, 3, 1);
    const int columns = 100;
    // 200 samples over 100 columns: exactly two a column.
    const std::vector<Sample> two = evenSamples(from, from + 199 * kMinuteMs, kMinuteMs);
    // 200 minutes over 100 columns is 2 minutes a column, so each column holds two samples, the
    // most that still comes raw.
    const Thinned t = thin(two, from, from + 200 * kMinuteMs, columns);
    EXPECT_TRUE(t.raw);
    ASSERT_EQ(t.items.size(), two.size());
    for (std::size_t i = 0; i < two.size(); ++i) {
        ASSERT_TRUE(t.items[i]) << i;
        EXPECT_EQ(t.items[i]->utcMs, two[i].utcMs) << i;
        EXPECT_EQ(t.items[i]->value, two[i].value) << i;
    }

    // One more and the series is thinned.
    const std::vector<Sample> more = evenSamples(from, from + 200 * kMinuteMs, kMinuteMs);
    const Thinned thinned = thin(more, from, from + 200 * kMinuteMs, columns);
    EXPECT_FALSE(thinned.raw);
    EXPECT_LE(thinned.items.size(), std::size_t(2 * columns));
    expectWellFormed(thinned.items, more, "201 samples");

    // One, two or three samples come back exactly as given.
    for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
        const std::vector<Sample> few(two.begin(), two.begin() + std::ptrdiff_t(n));
        const Thinned f = thin(few, from, from + 200 * kMinuteMs, columns);
        EXPECT_TRUE(f.raw) << n;
        EXPECT_EQ(f.items.size(), n) << n;
    }
}

TEST(Decimate, NoSamplesGiveAnEmptySeries)
{
    Decimator d(utcMs(2026, 3, 1), utcMs(2026, 3, 2), 1000);
    // A Decimator given nothing yields no items, not a lone gap.
    EXPECT_TRUE(d.finish().empty());
    EXPECT_EQ(d.sampleCount(), 0);
}

// One-minute samples over a day with three hours missing in the middle.
struct Holed {
    std::vector<Sample> samples;
    std::int64_t lastBefore = 0;
    std::int64_t firstAfter = 0;
};

Holed dayWithAHole(std::int64_t day)
{
    Holed h;
    // The hole lies between 10:00 and 13:00 after the day's start. The 179 minutes strictly
    // between are dropped, leaving 1440 − 179 = 1261 samples.
    h.lastBefore = day + 10 * kHourMs;
    h.firstAfter = h.lastBefore + 3 * kHourMs;
    for (const Sample& s : evenSamples(day, day + kDayMs - kMinuteMs, kMinuteMs))
        if (s.utcMs <= h.lastBefore || s.utcMs >= h.firstAfter)
            h.samples.push_back(s);
    return h;
}

TEST(Decimate, AStretchWithoutSamplesIsAGapBetweenThePointsOnEitherSide)
{
    const std::int64_t day = utcMs(2026, 7, 14);
    const Holed h = dayWithAHole(day);
    // 100 columns of 14.4 minutes: thinned, the hole spans a dozen columns; 4000
    // columns: every sample.
    for (int columns : {100, 4000}) {
        const Thinned t = thin(h.samples, day, day + kDayMs, columns);
        SCOPED_TRACE(columns);
        // 1261 is more than 200 but no more than 8000, so only the 4000-column run comes raw.
        EXPECT_EQ(t.raw, columns == 4000);
        expectWellFormed(t.items, h.samples, "a day with a hole");
        ASSERT_EQ(gapCount(t.items), 1);
        const auto gap = std::find(t.items.begin(), t.items.end(), std::nullopt);
        // Every point before the gap lies at or before the hole, and every point after it lies at
        // or after the hole.
        for (auto i = t.items.begin(); i != gap; ++i)
            EXPECT_LE((*i)->utcMs, h.lastBefore);
        for (auto i = gap + 1; i != t.items.end(); ++i)
            EXPECT_GE((*i)->utcMs, h.firstAfter);
        // Thinned, the points beside the gap need only be on their own side. Raw, they are exactly
        // the samples that bound the hole.
        if (t.raw) {
            EXPECT_EQ((*(gap - 1))->utcMs, h.lastBefore);
            EXPECT_EQ((*(gap + 1))->utcMs, h.firstAfter);
        }
    }
}

TEST(Decimate, ALongerLoggingIntervalIsNoGap)
{
    // The operator changed the interval from one minute to fifteen, then back.
    const std::int64_t day = utcMs(2026, 7, 14);
    // 481 one-minute samples up to 08:00, then 32 quarter-hourly ones from 08:15 to 16:00, then
    // 480 one-minute ones from 16:01 to midnight.
    std::vector<Sample> samples = evenSamples(day, day + 8 * kHourMs, kMinuteMs);
    for (const Sample& s :
         evenSamples(day + 8 * kHourMs + 15 * kMinuteMs, day + 16 * kHourMs, 15 * kMinuteMs))
        samples.push_back(s);
    for (const Sample& s : evenSamples(day + 16 * kHourMs + kMinuteMs, day + kDayMs, kMinuteMs))
        samples.push_back(s);
    for (int columns : {100, 4000}) {
        const Thinned t = thin(samples, day, day + kDayMs, columns);
        EXPECT_EQ(t.raw, columns == 4000) << columns;
        // The 15-minute step after 08:00 has one-minute spacing before it and 15-minute spacing
        // after. isGap's cases treat that as no gap.
        EXPECT_EQ(gapCount(t.items), 0) << columns;
        expectWellFormed(t.items, samples, "two intervals");
    }

    // Fifteen-minute samples alone, and a hole among them.
    std::vector<Sample> quarters = evenSamples(day, day + kDayMs, 15 * kMinuteMs);
    EXPECT_EQ(gapCount(thin(quarters, day, day + kDayMs, 4000).items), 0);
    // Drops the eight samples from 10:00 to 11:45. That leaves a 135-minute step between 15-minute
    // spacings, which counts as one gap.
    quarters.erase(quarters.begin() + 40, quarters.begin() + 48);
    EXPECT_EQ(gapCount(thin(quarters, day, day + kDayMs, 4000).items), 1);
}

TEST(Decimate, AGapIsAStepMuchLongerThanTheSpacingOnBothSides)
{
    struct Case {
        std::int64_t step;
        std::optional<std::int64_t> before, after;
        bool gap;
    };
    const std::int64_t m = kMinuteMs;
    // A step of exactly three times the spacing on both sides is no gap, and one millisecond more
    // is. A 15-minute step beside spacings of one minute and fifteen is no gap, whichever side is
    // which. When only one side is known, it decides alone. With neither side known, or zero
    // spacing on both sides, there is no gap.
    for (const Case& c : {
             Case{180 * m, m, m, true},
             Case{3 * m, m, m, false},
             Case{3 * m + 1, m, m, true},
             Case{15 * m, m, 15 * m, false},
             Case{15 * m, 15 * m, m, false},
             Case{180 * m, std::nullopt, m, true},
             Case{180 * m, m, std::nullopt, true},
             Case{180 * m, std::nullopt, std::nullopt, false},
             Case{1, 0, 0, false},
         })
        EXPECT_EQ(isGap(c.step, c.before, c.after), c.gap)
            << c.step << " after " << c.before.value_or(-1) << " before " << c.after.value_or(-1);
}

} // namespace
} // namespace web
