// A unit's history of changes as the browser terminal serves it, and the limits in
// force that a report takes from it: a database whose history holds a settings write
// that lowered a limit, one that failed, and two requests the server served.

#include "store/change_history.h"
#include "store/logs.h"
#include "store/registration.h"
#include "support/registered_unit.h"
#include "support/test_database.h"
#include "support/web_serving.h"
#include "web_test_support.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace web {
namespace {

// The serial that fill registers. The request paths below spell it out as A1000001, so a change
// here must be made there too.
const QString kUnit = QStringLiteral("A1000001");
// One minute in milliseconds, the unit of every time this test stores.
constexpr std::int64_t kMinute = 60'000;

// Epoch milliseconds of a wall-clock time on a day of the test's month, read in the zone
// webtest::athens() gives. For example, athens(10, 10) is 10:00 on the 10th, which the tests
// expect rendered with +03:00.
std::int64_t athens(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 6, day), QTime(hour, minute), webtest::athens())
        .toMSecsSinceEpoch();
}

// The limits lowered from 8 to 6 at 10:00 on the 10th; a write at noon failed.
const std::int64_t kLowered = athens(10, 10);
// Both constants are outcome times, and each attempt is stamped one minute earlier. The report
// test expects the new limits from 10:00, the outcome, not from the attempt at 09:59.
const std::int64_t kFailed = athens(10, 12);

void fill(store::Database& db)
{
    // ASSERT_TRUE returns from fill only. On failure the rest is never written, and the suite's
    // expectations fail instead.
    ASSERT_TRUE(store::registerUnit(
        db, testsupport::registeredUnit(kUnit, {{1, 0, 6.0, 2.0, true, true, 1}}), {}));

    // 7 °C all day on the 10th: inside the old limit, outside the new one.
    std::vector<store::RecordRow> rows;
    // Ends as the last record's number, 288, which storeRecords receives with the rows.
    std::int64_t number = 0;
    // Every five minutes from 00:00 on the 10th up to, but not including, 00:00 on the 11th: 24 ×
    // 12 = 288 readings.
    for (std::int64_t t = athens(10, 0); t < athens(11, 0); t += 5 * kMinute)
        rows.push_back({webtest::athensWallClock(t), 7.0f, ++number});
    store::storeRecords(db, kUnit, 1, 0, rows, {{1, 0}, number});

    // The third value, 300, is what the report gives back as the sensor's interval.
    const auto limits = [](double high, double low) { return store::InputLimits{high, low, 300}; };
    store::SettingsWriteAttempt lowered;
    lowered.serial = kUnit;
    lowered.who = QStringLiteral("operator");
    lowered.atUtcMs = kLowered - kMinute;
    lowered.blockBefore = QByteArray(16, 'a');
    lowered.blockAfter = QByteArray(16, 'b');
    // Each field is read back with its second text as label and its fourth as after. The marked-up
    // after text must come back verbatim.
    lowered.fields = {{QStringLiteral("input.1.upper"), QStringLiteral("Αισθητήριο 1 – Μέγιστο"),
                       QStringLiteral("8"), QStringLiteral("6")},
                      {QStringLiteral("phone.1"), QStringLiteral("Τηλέφωνο 1"),
                       QStringLiteral("*******123"), QStringLiteral("<b>*******456</b>")}};
    // Sensor 1's upper limit goes from 8 to 6, and its lower limit stays at 2.
    lowered.limits = {{1, limits(8, 2), limits(6, 2)}};
    const std::int64_t first = store::recordSettingsWriteAttempt(db, lowered);
    store::recordOutcome(db, first, store::ChangeOutcome::Done, kLowered);

    // A copy, so who, blocks and fields are the same. The first test expects this row to show both
    // fields.
    store::SettingsWriteAttempt failed = lowered;
    failed.atUtcMs = kFailed - kMinute;
    // Would lower 6 to 4, but its Failed outcome keeps 6 in force, so the report expects two
    // periods, not three.
    failed.limits = {{1, limits(6, 2), limits(4, 2)}};
    const std::int64_t second = store::recordSettingsWriteAttempt(db, failed);
    store::recordOutcome(db, second, store::ChangeOutcome::Failed, kFailed);

    // Request 41 of type 4 with attributes "name;1". The first test expects it worded as a rename
    // of sensor 1, with the markup kept.
    const std::int64_t rename = store::recordRequestAttempt(
        db, {kUnit, 41, 4, QStringLiteral("<i>Ψυγείο</i>;1"), athens(11, 9)});
    // The outcome is recorded at the moment the request was made. The first test reads this row's
    // replyText.
    store::recordOutcome(db, rename, store::ChangeOutcome::Done, athens(11, 9), 1);
    // Served at a time the server then stopped: no outcome.
    (void)store::recordRequestAttempt(db,
                                      {kUnit, 42, 3, QStringLiteral("Θάλαμος"), athens(11, 10)});
}

class UnitChanges : public ::testing::Test {
  protected:
    // fill runs before WebServing is built over the database, so the history exists before any
    // request.
    static void SetUpTestSuite()
    {
        t = std::make_unique<testsupport::TestDatabase>();
        fill(t->db);
        serving = std::make_unique<testsupport::WebServing>(*t, webtest::athensSite());
    }
    static void TearDownTestSuite()
    {
        // Released in reverse order of construction: the server goes before the database it was
        // built over.
        serving.reset();
        t.reset();
    }

    // Static so the static suite hooks can set them. Every test in the suite sees the same four
    // history entries.
    static inline std::unique_ptr<testsupport::TestDatabase> t;
    static inline std::unique_ptr<testsupport::WebServing> serving;
};

TEST_F(UnitChanges, NewestFirstWithFieldsDecodedAndRequestsInWords)
{
    // Pages of three. The four entries give two pages: ceil(4 / 3) = 2.
    const testsupport::HttpReply reply = serving->get("/api/changes?serial=A1000001&size=3");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const QJsonObject page = reply.json();
    EXPECT_EQ(page.value(QLatin1String("total")).toInt(), 4);
    EXPECT_EQ(page.value(QLatin1String("pages")).toInt(), 2);
    const QJsonArray rows = page.value(QLatin1String("rows")).toArray();
    ASSERT_EQ(rows.size(), 3);

    // Newest first. Request 42 at 10:00 on the 11th has no outcome, which reads as unknown.
    EXPECT_EQ(rows[0][QLatin1String("outcome")].toString(), QStringLiteral("unknown"));
    // No person was recorded with the request, so who is built from its number.
    EXPECT_EQ(rows[0][QLatin1String("who")].toString(), QStringLiteral("terminal request 42"));
    EXPECT_EQ(rows[0][QLatin1String("request")][QLatin1String("text")].toString(),
              QStringLiteral("Μετονομασία μονάδας σε «Θάλαμος»"));

    const QJsonValue rename = rows[1];
    EXPECT_EQ(rename[QLatin1String("time")].toString(),
              QStringLiteral("2026-06-11T09:00:00+03:00"));
    EXPECT_EQ(rename[QLatin1String("request")][QLatin1String("text")].toString(),
              QStringLiteral("Μετονομασία του «Αισθητήρας 1» σε «<i>Ψυγείο</i>»"));
    EXPECT_EQ(rename[QLatin1String("request")][QLatin1String("replyText")].toString(),
              QStringLiteral("Εκτελέστηκε"));

    // The failed write at 12:00 on the 10th is third, and the lowering at 10:00 falls to page 2.
    const QJsonValue failed = rows[2];
    EXPECT_EQ(failed[QLatin1String("kind")].toString(), QStringLiteral("settings"));
    EXPECT_EQ(failed[QLatin1String("outcome")].toString(), QStringLiteral("failed"));
    EXPECT_EQ(failed[QLatin1String("who")].toString(), QStringLiteral("operator"));
    const QJsonArray fields = failed[QLatin1String("fields")].toArray();
    ASSERT_EQ(fields.size(), 2);
    EXPECT_EQ(fields[0][QLatin1String("label")].toString(),
              QStringLiteral("Αισθητήριο 1 – Μέγιστο"));
    EXPECT_EQ(fields[1][QLatin1String("after")].toString(), QStringLiteral("<b>*******456</b>"));

    // Page 2 holds only the oldest entry, the lowering.
    EXPECT_EQ(serving->get("/api/changes?serial=A1000001&size=3&page=2")
                  .json()
                  .value(QLatin1String("rows"))
                  .toArray()
                  .size(),
              1);
    // A page past the last one is refused with 404 rather than given empty.
    EXPECT_EQ(serving->get("/api/changes?serial=A1000001&size=3&page=3").status, 404);
    EXPECT_EQ(serving->get("/api/changes?serial=B9999999").status, 404);
}

TEST_F(UnitChanges, AReportJudgesEachMomentByTheLimitsThenInForce)
{
    // The whole of the 10th, from 00:00 up to 00:00 on the 11th.
    const std::string path =
        "/api/report?serial=A1000001&sensor=1&from=" + std::to_string(athens(10, 0))
        + "&to=" + std::to_string(athens(11, 0));
    const testsupport::HttpReply reply = serving->get(path);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const QJsonObject sensor = reply.json().value(QLatin1String("sensors")).toArray()[0].toObject();
    EXPECT_TRUE(sensor.value(QLatin1String("limitsFromHistory")).toBool());
    EXPECT_EQ(sensor.value(QLatin1String("interval")).toInt(), 300)
        << "from the write, not guessed";
    // The records are also 300 s apart, so only this flag shows that the interval came from the
    // write.
    EXPECT_FALSE(sensor.value(QLatin1String("intervalFromRecords")).toBool());

    // 8 until the write the unit stored at 10:00, 6 after it; the failed one changes nothing.
    const QJsonArray limits = sensor.value(QLatin1String("limits")).toArray();
    // One period per limit in force; the failed write adds none.
    ASSERT_EQ(limits.size(), 2);
    // The first period starts at the report's start, not at any write.
    EXPECT_EQ(limits[0][QLatin1String("from")].toString(),
              QStringLiteral("2026-06-10T00:00:00+03:00"));
    EXPECT_DOUBLE_EQ(limits[0][QLatin1String("high")].toDouble(), 8);
    EXPECT_EQ(limits[1][QLatin1String("from")].toString(),
              QStringLiteral("2026-06-10T10:00:00+03:00"));
    EXPECT_DOUBLE_EQ(limits[1][QLatin1String("high")].toDouble(), 6);

    // Readings of 7 lie inside 2..8 before 10:00 and above 6 after it. So there is one excursion,
    // from 10:00 to the report's end at 00:00 on the 11th, although the last reading is at 23:55.
    const QJsonArray excursions = sensor.value(QLatin1String("excursions")).toArray();
    ASSERT_EQ(excursions.size(), 1);
    EXPECT_EQ(excursions[0][QLatin1String("start")].toString(),
              QStringLiteral("2026-06-10T10:00:00+03:00"));
    EXPECT_EQ(excursions[0][QLatin1String("end")].toString(),
              QStringLiteral("2026-06-11T00:00:00+03:00"));
}

} // namespace
} // namespace web
