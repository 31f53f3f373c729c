// The figures of an inspection report, checked against cases worked by hand on the
// calendar of Athens, whose clocks go forward on the last Sunday of March (03:00 to
// 04:00, UTC+2 to UTC+3) and back on the last Sunday of October (04:00 to 03:00).

#include "web/report_figures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

const QTimeZone kAthens("Europe/Athens");
constexpr int kInterval = 600;
constexpr std::nullopt_t kNoRecord = std::nullopt;

QDateTime athens(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), kAthens);
}

// One record every interval from `first`, none where a value is missing.
std::vector<web::Sample> series(const QDateTime& first,
                                const std::vector<std::optional<double>>& values)
{
    std::vector<web::Sample> samples;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i])
            samples.push_back(
                {first.addSecs(static_cast<qint64>(i) * kInterval).toMSecsSinceEpoch(),
                 *values[i]});
    return samples;
}

std::vector<web::LimitSpan> between2And8()
{
    return {{athens(2026, 1, 1, 0, 0), 8.0, 2.0}};
}

std::string iso(const QDateTime& t)
{
    return t.toString(Qt::ISODate).toStdString();
}

std::string describe(const web::Excursion& e)
{
    const char* side = e.side == web::ExcursionSide::Above   ? "above"
                       : e.side == web::ExcursionSide::Below ? "below"
                                                             : "open";
    return iso(e.start) + " " + iso(e.end) + " " + std::to_string(std::lround(e.seconds)) + "s "
           + QString::number(e.extreme).toStdString() + " " + side;
}

struct ExcursionCase {
    const char* name;
    QDateTime from, to;
    std::vector<std::optional<double>> values; // every interval from `from`
    std::vector<web::LimitSpan> limits;
    bool contact;
    std::vector<std::string> excursions; // start end seconds extreme side
    std::vector<std::pair<QDate, double>> secondsOutsidePerDay;
    std::vector<std::string> gaps; // start end
};

// Failures name the case rather than dump its bytes.
void PrintTo(const ExcursionCase& c, std::ostream* os)
{
    *os << c.name;
}

web::ReportInput inputOf(const ExcursionCase& c)
{
    web::ReportInput in;
    in.samples = series(c.from, c.values);
    in.from = c.from;
    in.to = c.to;
    in.zone = kAthens;
    in.intervalSeconds = kInterval;
    in.limits = c.limits;
    in.contact = c.contact;
    return in;
}

// 22:00 to 02:00 in June (UTC+3): 5 until 23:30, then 9, 10, 11, 10 at 23:40, 23:50,
// 00:00, 00:10, back to 5 at 00:20. Above 8 from 23:40 to 00:20: 2400 s, 1200 s on
// each side of midnight.
const ExcursionCase kAcrossMidnight{
    "AcrossMidnight",
    athens(2026, 6, 10, 22, 0),
    athens(2026, 6, 11, 2, 0),
    {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 9, 10, 11, 10, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},
    between2And8(),
    false,
    {"2026-06-10T23:40:00+03:00 2026-06-11T00:20:00+03:00 2400s 11 above"},
    {{QDate(2026, 6, 10), 1200}, {QDate(2026, 6, 11), 1200}},
    {}};

const ExcursionCase kExcursionCases[] = {
    kAcrossMidnight,
    // 29 March from 02:00 (00:00 UTC), one record every 10 real minutes: the fifth to
    // eighth (02:40, 02:50, then 04:00 and 04:10 after the clocks go forward) are below
    // 2. The wall clock shows 1 h 40 min from 02:40 to 04:20; the excursion lasted four
    // intervals, 2400 s.
    {"AcrossSummerTimeStart",
     athens(2026, 3, 29, 2, 0),
     athens(2026, 3, 29, 5, 0),
     {5, 5, 5, 5, 1.5, 1, 0.5, 1, 5, 5, 5, 5},
     between2And8(),
     false,
     {"2026-03-29T02:40:00+02:00 2026-03-29T04:20:00+03:00 2400s 0.5 below"},
     {{QDate(2026, 3, 29), 2400}},
     {}},
    // Above 8 at 10:20 and 10:30, no record until 11:10 (still above), 5 from 11:20.
    // The 10:30 record holds 1.5 intervals, to 10:45; 10:45 to 11:10 is the gap and is
    // not outside. One excursion 10:20 to 11:20 with 1500 + 600 = 2100 s outside.
    {"GapInsideExcursion",
     athens(2026, 6, 10, 10, 0),
     athens(2026, 6, 10, 12, 0),
     {5, 5, 9, 9, kNoRecord, kNoRecord, kNoRecord, 9.5, 5, 5, 5, 5},
     between2And8(),
     false,
     {"2026-06-10T10:20:00+03:00 2026-06-10T11:20:00+03:00 2100s 9.5 above"},
     {{QDate(2026, 6, 10), 2100}},
     {"2026-06-10T10:30:00+03:00 2026-06-10T11:10:00+03:00"}},
    // One record of 12 at 10:20 between fives: outside for exactly one interval.
    {"SingleSampleSpike",
     athens(2026, 6, 10, 10, 0),
     athens(2026, 6, 10, 11, 0),
     {5, 5, 12, 5, 5, 5},
     between2And8(),
     false,
     {"2026-06-10T10:20:00+03:00 2026-06-10T10:30:00+03:00 600s 12 above"},
     {{QDate(2026, 6, 10), 600}},
     {}},
    // A steady 6 is inside until the high limit drops to 4 at 10:30: above from then
    // to the end of the period, 1800 s.
    {"LimitLoweredDuringPeriod",
     athens(2026, 6, 10, 10, 0),
     athens(2026, 6, 10, 11, 0),
     {6, 6, 6, 6, 6, 6},
     {{athens(2026, 1, 1, 0, 0), 8.0, 2.0}, {athens(2026, 6, 10, 10, 30), 4.0, 2.0}},
     false,
     {"2026-06-10T10:30:00+03:00 2026-06-10T11:00:00+03:00 1800s 6 above"},
     {{QDate(2026, 6, 10), 1800}},
     {}},
    // A door open at 10:10 and 10:20, closed at 10:30, open again at 11:00, the last
    // record, which holds one interval to the end of the period at 11:10: open
    // 1200 + 600 = 1800 s. A contact has no limits and no kinetic temperature.
    {"ContactOpen",
     athens(2026, 6, 10, 10, 0),
     athens(2026, 6, 10, 11, 10),
     {0, 1, 1, 0, 0, 0, 1},
     {},
     true,
     {"2026-06-10T10:10:00+03:00 2026-06-10T10:30:00+03:00 1200s 1 open",
      "2026-06-10T11:00:00+03:00 2026-06-10T11:10:00+03:00 600s 1 open"},
     {{QDate(2026, 6, 10), 1800}},
     {}},
};

class ReportFiguresExcursions : public testing::TestWithParam<ExcursionCase> {};

TEST_P(ReportFiguresExcursions, AsWorkedByHand)
{
    const ExcursionCase& c = GetParam();
    const web::ReportFigures f = web::computeReportFigures(inputOf(c));

    std::vector<std::string> excursions;
    for (const web::Excursion& e : f.excursions)
        excursions.push_back(describe(e));
    EXPECT_EQ(excursions, c.excursions);

    std::vector<std::pair<QDate, double>> perDay;
    double total = 0;
    for (const web::DayFigures& d : f.days) {
        perDay.emplace_back(d.day, d.secondsOutside);
        total += d.secondsOutside;
        EXPECT_EQ(d.mktCelsius.has_value(), !c.contact);
    }
    EXPECT_EQ(perDay, c.secondsOutsidePerDay);
    EXPECT_DOUBLE_EQ(f.secondsOutside, total);
    EXPECT_EQ(f.mktCelsius.has_value(), !c.contact);

    std::vector<std::string> gaps;
    for (const web::Gap& g : f.gaps)
        gaps.push_back(iso(g.start) + " " + iso(g.end));
    EXPECT_EQ(gaps, c.gaps);
}

INSTANTIATE_TEST_SUITE_P(ReportFigures, ReportFiguresExcursions, testing::ValuesIn(kExcursionCases),
                         [](const testing::TestParamInfo<ExcursionCase>& p) {
                             return std::string(p.param.name);
                         });

// Across midnight, each day keeps its own records' extremes, and its mean weighs each
// value by the time it held on that day: 10 June 22:00 to 24:00 is 5 for 6000 s, 9 and
// 10 for 600 s each, (30000 + 5400 + 6000) / 7200 = 5.75; 11 June 00:00 to 02:00 is
// 11 and 10 for 600 s each and 5 for 6000 s, (6600 + 6000 + 30000) / 7200 = 5.91666...
TEST(ReportFigures, DailyExtremesAndMeanAcrossMidnight)
{
    const web::ReportFigures f = web::computeReportFigures(inputOf(kAcrossMidnight));

    ASSERT_EQ(f.days.size(), 2u);
    const web::DayFigures& first = f.days[0];
    const web::DayFigures& second = f.days[1];
    EXPECT_EQ(first.minimum->at, athens(2026, 6, 10, 22, 0));
    EXPECT_EQ(first.minimum->value, 5);
    EXPECT_EQ(first.maximum->at, athens(2026, 6, 10, 23, 50));
    EXPECT_EQ(first.maximum->value, 10);
    EXPECT_DOUBLE_EQ(*first.mean, 41400.0 / 7200.0);
    EXPECT_EQ(first.records, 12);
    EXPECT_EQ(first.missingRecords, 0);
    EXPECT_EQ(second.maximum->at, athens(2026, 6, 11, 0, 0));
    EXPECT_EQ(second.maximum->value, 11);
    EXPECT_EQ(second.minimum->at, athens(2026, 6, 11, 0, 20));
    EXPECT_DOUBLE_EQ(*second.mean, 42600.0 / 7200.0);
}

struct DayCase {
    const char* name;
    QDate day;
    double hours;
    int records; // one every interval of the day's real length, less one hour's six
};

// 29 March has 23 hours: 138 intervals, 132 records after dropping six, 6 missing.
// 25 October has 25 hours: 150 intervals, 144 records, 6 missing. A 24-hour day for
// comparison: 144 intervals, 138 records.
const DayCase kDayCases[] = {
    {"SummerTimeStarts", QDate(2026, 3, 29), 23, 132},
    {"Ordinary", QDate(2026, 6, 10), 24, 138},
    {"SummerTimeEnds", QDate(2026, 10, 25), 25, 144},
};

void PrintTo(const DayCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReportFiguresDays : public testing::TestWithParam<DayCase> {};

TEST_P(ReportFiguresDays, LengthAndRecordsAgainstTheInterval)
{
    const DayCase& c = GetParam();
    web::ReportInput in;
    in.from = c.day.startOfDay(kAthens);
    in.to = c.day.addDays(1).startOfDay(kAthens);
    in.zone = kAthens;
    in.intervalSeconds = kInterval;
    const int intervals = static_cast<int>(in.from.secsTo(in.to) / kInterval);
    std::vector<std::optional<double>> values(intervals, 5.0);
    std::fill(values.begin() + 60, values.begin() + 66, kNoRecord);
    in.samples = series(in.from, values);

    const web::ReportFigures f = web::computeReportFigures(in);

    ASSERT_EQ(f.days.size(), 1u);
    EXPECT_EQ(f.days[0].day, c.day);
    EXPECT_EQ(f.days[0].hours, c.hours);
    EXPECT_EQ(f.days[0].records, c.records);
    EXPECT_EQ(f.days[0].missingRecords, 6);
    EXPECT_DOUBLE_EQ(*f.days[0].mean, 5);
}

INSTANTIATE_TEST_SUITE_P(ReportFigures, ReportFiguresDays, testing::ValuesIn(kDayCases),
                         [](const testing::TestParamInfo<DayCase>& p) {
                             return std::string(p.param.name);
                         });

// A constant series has its own value as kinetic temperature. For two values held
// equally long the sums reduce to T_k = (ΔH/R) / -ln((e^(-ΔH/(R·T1)) + e^(-ΔH/(R·T2))) / 2)
// with ΔH = 83144 J/mol, R = 8.314462618 J/(mol·K), T1 = 293.15 K, T2 = 303.15 K.
TEST(ReportFigures, MeanKineticTemperature)
{
    const double energyOverR = 83144.0 / 8.314462618;
    const double twoValues =
        energyOverR
            / -std::log((std::exp(-energyOverR / 293.15) + std::exp(-energyOverR / 303.15)) / 2)
        - 273.15;
    const struct {
        const char* name;
        std::vector<std::optional<double>> values;
        double expected;
    } cases[] = {
        {"constant", {25, 25, 25, 25, 25, 25}, 25},
        {"two values, equal weights", {20, 20, 20, 30, 30, 30}, twoValues},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        web::ReportInput in;
        in.from = athens(2026, 6, 10, 10, 0);
        in.to = athens(2026, 6, 10, 11, 0);
        in.zone = kAthens;
        in.intervalSeconds = kInterval;
        in.samples = series(in.from, c.values);

        const web::ReportFigures f = web::computeReportFigures(in);

        ASSERT_TRUE(f.mktCelsius);
        EXPECT_NEAR(*f.mktCelsius, c.expected, 1e-9);
        ASSERT_EQ(f.days.size(), 1u);
        EXPECT_NEAR(*f.days[0].mktCelsius, c.expected, 1e-9);
    }
}

} // namespace
