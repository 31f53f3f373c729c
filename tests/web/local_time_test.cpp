// The site's local time: instants shown with the offset in force, stored wall-clock
// times turned back into instants, and the hour that comes twice at the autumn change
// told apart by the order in which the units wrote it.

#include "web/local_time.h"

#include "web_test_support.h"

#include <gtest/gtest.h>
#include <tuple>
#include <vector>

namespace web {
namespace {

using webtest::athensSite;
using webtest::kDayMs;
using webtest::kHourMs;
using webtest::kMinuteMs;
using webtest::utcMs;

// In 2026 Athens puts its clocks forward at 01:00 UTC on 29 March (03:00 becomes
// 04:00) and back at 01:00 UTC on 25 October (04:00 becomes 03:00 again).
const std::int64_t kSpring = utcMs(2026, 3, 29, 1);
const std::int64_t kAutumn = utcMs(2026, 10, 25, 1);

// Builds the wall-clock milliseconds that a stored local date and time carry, so that each case
// below can name a local reading directly.
std::int64_t wall(int year, int month, int day, int hour, int minute = 0, int second = 0)
{
    return wallMs(QDate(year, month, day), QTime(hour, minute, second));
}

TEST(LocalTime, WallClockMillisecondsReadTheFieldsAsIfTheyWereUtc)
{
    EXPECT_EQ(wall(1970, 1, 1, 0), 0);
    // Readings before 1970 come out negative: one second before the epoch is -1000.
    EXPECT_EQ(wall(1969, 12, 31, 23, 59, 59), -1000);
    EXPECT_EQ(wall(2026, 10, 25, 3, 30), utcMs(2026, 10, 25, 3, 30));
    // 2026 is not a leap year, so the last millisecond of 28 February is one millisecond before 1
    // March.
    EXPECT_EQ(wallMs(QDate(2026, 2, 28), QTime(23, 59, 59, 999)), utcMs(2026, 3, 1) - 1);
    // Whatever zone the date-time carries, its fields count.
    EXPECT_EQ(wallMs(QDateTime(QDate(2026, 10, 25), QTime(3, 30), webtest::athens())),
              wall(2026, 10, 25, 3, 30));
    // A zone five hours behind UTC still gives the same number as Athens does for 03:30, because
    // only the fields are read and the offset is ignored.
    EXPECT_EQ(wallMs(QDateTime(QDate(2026, 10, 25), QTime(3, 30), QTimeZone(-5 * 3600))),
              wall(2026, 10, 25, 3, 30));
}

struct Iso {
    const char* zone;
    std::int64_t utcMs;
    const char* text;
};

TEST(LocalTime, InstantsShowTheOffsetInForce)
{
    // The cases straddle both changes. Spring jumps from 02:59:59+02:00 straight to 04:00+03:00.
    // Autumn shows 03:30 twice, once at each offset. The 999 ms case shows that milliseconds are
    // dropped rather than rounded, and the last two zones cover offsets that are not whole hours.
    const std::vector<Iso> cases = {
        {"Europe/Athens", kSpring - 1000, "2026-03-29T02:59:59+02:00"},
        {"Europe/Athens", kSpring, "2026-03-29T04:00:00+03:00"},
        {"Europe/Athens", kAutumn - 30 * kMinuteMs, "2026-10-25T03:30:00+03:00"},
        {"Europe/Athens", kAutumn - 1000, "2026-10-25T03:59:59+03:00"},
        {"Europe/Athens", kAutumn, "2026-10-25T03:00:00+02:00"},
        {"Europe/Athens", kAutumn + 30 * kMinuteMs, "2026-10-25T03:30:00+02:00"},
        {"Europe/Athens", kAutumn + kHourMs, "2026-10-25T04:00:00+02:00"},
        {"Europe/Athens", utcMs(2026, 12, 31, 22) + 999, "2027-01-01T00:00:00+02:00"},
        {"Europe/Athens", utcMs(2000, 1, 1), "2000-01-01T02:00:00+02:00"},
        {"UTC", utcMs(2026, 7, 1, 12), "2026-07-01T12:00:00+00:00"},
        {"America/St_Johns", utcMs(2026, 1, 15, 12), "2026-01-15T08:30:00-03:30"},
        {"Asia/Kathmandu", utcMs(2026, 1, 15, 12), "2026-01-15T17:45:00+05:45"},
    };
    for (const Iso& c : cases) {
        const SiteZone site(QTimeZone(c.zone));
        EXPECT_EQ(site.isoText(c.utcMs), QString::fromLatin1(c.text)) << c.zone << ' ' << c.utcMs;
    }
    const SiteZone athens = athensSite();
    EXPECT_EQ(athens.ianaName(), QStringLiteral("Europe/Athens"));
    // offsetAt is in seconds, and the last millisecond before kAutumn still carries the summer
    // +03:00.
    EXPECT_EQ(athens.offsetAt(kAutumn - 1), 3 * 3600);
    EXPECT_EQ(athens.offsetAt(kAutumn), 2 * 3600);
    // Instants an hour apart, one on each side of kAutumn, read as the same 03:30.
    EXPECT_EQ(athens.wallClockAt(kAutumn + 30 * kMinuteMs).time(), QTime(3, 30));
    EXPECT_EQ(athens.wallClockAt(kAutumn - 30 * kMinuteMs).time(), QTime(3, 30));
    EXPECT_EQ(athens.wallClockAt(kSpring).time(), QTime(4, 0));
    // A default-constructed zone is reported as UTC.
    EXPECT_EQ(SiteZone(QTimeZone()).ianaName(), QStringLiteral("UTC")) << "no zone: UTC";
}

TEST(LocalTime, TheRepeatedHourNamesTwoInstantsEveryOtherTimeOne)
{
    const SiteZone athens = athensSite();
    const WallClockMap map(athens, utcMs(2026, 10, 24), utcMs(2026, 10, 27));
    struct Case {
        std::int64_t wallMs;
        std::int64_t earlier, later;
    };
    // 03:30 at +03:00 is 00:30 UTC, which is kAutumn - 30 min, and at +02:00 it is 01:30 UTC,
    // which is kAutumn + 30 min. 02:59:59 and 04:00 lie outside the repeated hour, so both fields
    // name the same instant. The neighbouring days have one offset each.
    const std::vector<Case> cases = {
        {wall(2026, 10, 25, 3, 30), kAutumn - 30 * kMinuteMs, kAutumn + 30 * kMinuteMs},
        {wall(2026, 10, 25, 3, 0), kAutumn - kHourMs, kAutumn},
        {wall(2026, 10, 25, 3, 59, 59), kAutumn - 1000, kAutumn + kHourMs - 1000},
        {wall(2026, 10, 25, 2, 59, 59), kAutumn - kHourMs - 1000, kAutumn - kHourMs - 1000},
        {wall(2026, 10, 25, 4, 0), kAutumn + kHourMs, kAutumn + kHourMs},
        {wall(2026, 10, 24, 3, 30), utcMs(2026, 10, 24, 0, 30), utcMs(2026, 10, 24, 0, 30)},
        {wall(2026, 10, 26, 3, 30), utcMs(2026, 10, 26, 1, 30), utcMs(2026, 10, 26, 1, 30)},
    };
    for (const Case& c : cases) {
        const WallClockMap::Instants at = map.instants(c.wallMs);
        EXPECT_EQ(at.earlier, c.earlier) << athens.isoText(c.wallMs);
        EXPECT_EQ(at.later, c.later) << athens.isoText(c.wallMs);
        // An equal earlier and later is how an unambiguous time shows itself, and ambiguous() must
        // agree with that.
        EXPECT_EQ(at.ambiguous(), c.earlier != c.later) << athens.isoText(c.wallMs);
    }

    // The hour skipped in spring names one instant: as a clock not yet put forward.
    const WallClockMap spring(athens, utcMs(2026, 3, 28), utcMs(2026, 3, 30));
    const WallClockMap::Instants skipped = spring.instants(wall(2026, 3, 29, 3, 30));
    EXPECT_FALSE(skipped.ambiguous());
    // 03:30 read at the old +02:00 is 01:30 UTC, half an hour past kSpring, which the zone itself
    // would show as 04:30+03:00.
    EXPECT_EQ(skipped.earlier, kSpring + 30 * kMinuteMs);
    // 04:00 at +03:00 and 02:59:59 at +02:00 land exactly on kSpring and one second before it.
    EXPECT_EQ(spring.instants(wall(2026, 3, 29, 4, 0)).earlier, kSpring);
    EXPECT_EQ(spring.instants(wall(2026, 3, 29, 2, 59, 59)).earlier, kSpring - 1000);
}

TEST(LocalTime, AYearsMapAgreesWithTheZoneAtEveryHalfHour)
{
    const SiteZone athens = athensSite();
    const WallClockMap year(athens, utcMs(2026, 1, 1), utcMs(2027, 1, 1));
    int ambiguous = 0;
    // Steps every half hour of local time through 2026, so each whole and half hour of each day is
    // checked once.
    for (std::int64_t w = wall(2026, 1, 1, 0); w < wall(2027, 1, 1, 0); w += 30 * kMinuteMs) {
        const WallClockMap::Instants at = year.instants(w);
        if (at.ambiguous()) {
            ++ambiguous;
            // The two readings of a repeated time differ by exactly the hour the clocks went back.
            EXPECT_EQ(at.later - at.earlier, kHourMs);
            continue;
        }
        const QDateTime fields = QDateTime::fromMSecsSinceEpoch(w, QTimeZone::utc());
        // Times that do not exist are left to the test above.
        if (fields.date() == QDate(2026, 3, 29) && fields.time().hour() == 3)
            continue;
        // Qt's own conversion of the same fields in Athens is the reference for the single
        // instant.
        const QDateTime local(fields.date(), fields.time(), webtest::athens());
        ASSERT_EQ(at.earlier, local.toMSecsSinceEpoch()) << athens.isoText(at.earlier);
        // Converting back must give the very wall-clock value that was looked up, so the map and
        // the zone agree both ways.
        EXPECT_EQ(athens.wallClockAt(at.earlier).toMSecsSinceEpoch(), w);
    }
    EXPECT_EQ(ambiguous, 2) << "03:00 and 03:30 of 25 October";

    // A zone without changes: the wall clock is the instant.
    const WallClockMap utc(SiteZone(QTimeZone::utc()), utcMs(2026, 1, 1), utcMs(2027, 1, 1));
    // In UTC, 03:30 on the autumn date is neither moved nor doubled.
    EXPECT_EQ(utc.instants(wall(2026, 10, 25, 3, 30)).earlier, utcMs(2026, 10, 25, 3, 30));
    EXPECT_FALSE(utc.instants(wall(2026, 10, 25, 3, 30)).ambiguous());
}

// The text of an instant as Qt's own formatting writes it with the offset given.
QString qtIsoText(std::int64_t utc, int offsetSeconds)
{
    // The sign is written apart from the magnitude. -12600 s gives 210 minutes and the text
    // "-03:30". 5692 s gives 94 minutes, so the text is "+01:34" and the 52 seconds are dropped.
    const int minutes = std::abs(offsetSeconds) / 60;
    // Shifting the instant by the offset and formatting it as UTC puts the local fields in the
    // text without Qt consulting any zone data.
    return QDateTime::fromMSecsSinceEpoch(utc + std::int64_t{offsetSeconds} * 1000,
                                          QTimeZone::utc())
               .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
           + QStringLiteral("%1%2:%3")
                 .arg(QChar(offsetSeconds < 0 ? u'-' : u'+'))
                 .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                 .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// The export writes each row's time from the map's offset with the formatter of known
// offsets: the zone's own offset and Qt's own text, every quarter hour and a second of a
// year in zones ahead of, behind and on UTC, and at the ends of the calendar.
TEST(LocalTime, KnownOffsetsWriteWhatTheZoneAndQtWrite)
{
    // The four zones are ahead of UTC with a summer change, behind UTC by a half hour with its own
    // change, on UTC, and at a 45-minute offset.
    for (const char* zone : {"Europe/Athens", "America/St_Johns", "UTC", "Asia/Kathmandu"}) {
        const SiteZone site{QTimeZone(zone)};
        const WallClockMap year(site, utcMs(2026, 1, 1), utcMs(2027, 1, 1));
        for (std::int64_t t = utcMs(2026, 1, 1); t < utcMs(2027, 1, 1);
             t += 15 * kMinuteMs + 1001) {
            ASSERT_EQ(year.offsetAt(t), site.offsetAt(t)) << zone << ' ' << t;
            ASSERT_EQ(isoText(t, year.offsetAt(t)), qtIsoText(t, site.offsetAt(t)))
                << zone << ' ' << t;
        }
    }
    // Turns UTC fields into milliseconds, so the cases below can reach years far from 1970.
    const auto at = [](int y, int m, int d, int h, int mi, int s, int ms) {
        return QDateTime(QDate(y, m, d), QTime(h, mi, s, ms), QTimeZone::utc()).toMSecsSinceEpoch();
    };
    for (const std::int64_t t :
         {at(1969, 12, 31, 23, 59, 59, 500), at(1970, 1, 1, 0, 0, 0, 0), at(1, 1, 1, 0, 0, 0, 0),
          at(999, 6, 1, 12, 0, 0, 0), at(9999, 12, 31, 23, 59, 59, 999),
          at(10000, 1, 1, 0, 0, 0, 0), at(-5, 3, 1, 0, 0, 0, 0)})
        for (const int offset : {0, 7200, -12600, 5 * 3600 + 45 * 60, 3600 + 34 * 60 + 52})
            EXPECT_EQ(isoText(t, offset), qtIsoText(t, offset)) << t << ' ' << offset;
}

using Emitted = std::tuple<std::int64_t, int, std::int64_t>; // instant, series, number

TEST(LocalTime, TheRepeatedHourComesOutInTheOrderTheUnitsWroteIt)
{
    const WallClockMap map(athensSite(), utcMs(2026, 10, 24), utcMs(2026, 10, 26));
    std::vector<Emitted> out;
    InstantOrder order(map, [&](std::int64_t utc, const InstantOrder::Row& row) {
        out.emplace_back(utc, row.series, row.number);
    });

    // Two sensors that log every 20 minutes, with running numbers of their own, read
    // as the database gives them: by wall-clock time, then by running number.
    struct Written {
        std::int64_t utc;
        int series;
        std::int64_t number;
    };
    std::vector<Written> written;
    // Each series writes 13 rows, from two hours before kAutumn to two hours after it. Series 0 is
    // numbered 100 to 112 and series 1 is numbered 7000 to 7012.
    for (int series = 0; series < 2; ++series) {
        std::int64_t number = series == 0 ? 100 : 7000;
        for (std::int64_t t = kAutumn - 2 * kHourMs; t <= kAutumn + 2 * kHourMs;
             t += 20 * kMinuteMs)
            written.push_back({t, series, number++});
    }
    const SiteZone athens = athensSite();
    const auto wallOf = [&](std::int64_t utc) { return wallMs(athens.wallClockAt(utc)); };
    std::vector<Written> stored = written;
    // A local time in the repeated hour has two rows per series. Ties are broken by series and
    // then by running number, so the wall-clock order alone cannot tell which pass a row came
    // from.
    std::stable_sort(stored.begin(), stored.end(), [&](const Written& a, const Written& b) {
        return std::make_tuple(wallOf(a.utc), a.series, a.number)
               < std::make_tuple(wallOf(b.utc), b.series, b.number);
    });
    // Series 0's 03:00 rows from both passes sit side by side at positions 6 and 7, with series
    // 1's pair after them.
    ASSERT_EQ(athens.wallClockAt(stored[6].utc).time(), QTime(3, 0));
    ASSERT_EQ(athens.wallClockAt(stored[7].utc).time(), QTime(3, 0)) << "passes interleaved";

    std::size_t i = 0;
    // The six rows at 02:00, 02:20 and 02:40 each name a single instant.
    for (; wallOf(stored[i].utc) < wall(2026, 10, 25, 3); ++i) {
        order.add({stored[i].series, wallOf(stored[i].utc), stored[i].number, 0});
        EXPECT_EQ(out.size(), i + 1) << "a time that names one instant is given out at once";
    }
    // The repeated hour and everything after it go in together, and finish() releases whatever is
    // still held.
    for (; i < stored.size(); ++i)
        order.add({stored[i].series, wallOf(stored[i].utc), stored[i].number, 0});
    order.finish();

    std::vector<Emitted> expected;
    for (const Written& w : written)
        expected.emplace_back(w.utc, w.series, w.number);
    // The expected output is the true instant order, with ties at the same instant put series 0
    // first.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(out, expected);
}

TEST(LocalTime, AHeldHourIsGivenOutAtTheEnd)
{
    const WallClockMap map(athensSite(), utcMs(2026, 10, 24), utcMs(2026, 10, 26));
    std::vector<Emitted> out;
    InstantOrder order(map, [&](std::int64_t utc, const InstantOrder::Row& row) {
        out.emplace_back(utc, row.series, row.number);
    });
    // The series ends inside the second pass: 03:10, 03:40, then 03:10 again.
    const std::int64_t first = wall(2026, 10, 25, 3, 10);
    const std::int64_t second = wall(2026, 10, 25, 3, 40);
    // The running numbers give the order of writing: 1 at 03:10, 2 at 03:40, then 3 at 03:10
    // again, which marks it as the second pass.
    order.add({0, first, 1, 0});
    order.add({0, first, 3, 0});
    order.add({0, second, 2, 0});
    // While no row past the repeated hour has arrived, it cannot be told which rows belong to
    // which pass, so nothing is given out.
    EXPECT_TRUE(out.empty()) << "held until the hour is over";
    order.finish();
    // Number 1 maps to 00:10 UTC (03:10 at +03:00), number 2 to 00:40 UTC, and number 3 to 01:10
    // UTC (03:10 at +02:00).
    EXPECT_EQ(out, (std::vector<Emitted>{{kAutumn - 50 * kMinuteMs, 0, 1},
                                         {kAutumn - 20 * kMinuteMs, 0, 2},
                                         {kAutumn + 10 * kMinuteMs, 0, 3}}));
}

} // namespace
} // namespace web
