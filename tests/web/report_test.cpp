// A month's inspection report of a unit, asked of a running browser terminal over
// HTTP: a database holding October 2026 of five-minute records with known excursions,
// a gap, the autumn clock change and a door left open, read back as JSON, CSV and PDF.

#include "store/logs.h"
#include "store/names.h"
#include "store/registration.h"
#include "store/systems.h"
#include "support/gui_app.h"
#include "support/registered_unit.h"
#include "support/test_database.h"
#include "support/web_serving.h"
#include "web_test_support.h"

#include <QJsonArray>
#include <QProcess>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <map>

namespace web {
namespace {

// Serial of the one unit filled into the database; reportPath writes the same serial as a literal,
// so the two must be changed together.
const QString kUnit = QStringLiteral("A1000001");
// Sensor name with markup, an ampersand and double quotes: the JSON, the CSV (with its quotes
// doubled) and the PDF text must all give it back unchanged.
const QString kHostile = QStringLiteral("<b>Θάλαμος</b> & \"εμβόλια\"");
const QString kSite = QStringLiteral("Φαρμακαποθήκη Πάτρας");
// Five-minute record step, which the report gives back as the sensor's interval of 300 s; each
// record counts as 300 s in the excursion durations below.
constexpr std::int64_t kStepMs = 5 * 60'000;

// Milliseconds since the epoch of a 2026 wall-clock time in Athens.
std::int64_t athens(int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute), webtest::athens())
        .toMSecsSinceEpoch();
}

const std::int64_t kFrom = athens(10, 1, 0);
// End of the month, exclusive: storeSensor stops before it, so 1 November holds no record.
const std::int64_t kTo = athens(11, 1, 0);
// The autumn change: at 04:00 summer time (01:00 UTC) the clocks go back to 03:00.
const std::int64_t kAutumn = webtest::utcMs(2026, 10, 25, 1);
// Slots from 10:10 up to, but not including, 14:00 are skipped: 4 h at 5 min is 48 records, the 48
// missing asserted for the sensor and for 20 October.
const std::int64_t kGapFrom = athens(10, 20, 10); // no record from here
const std::int64_t kGapTo = athens(10, 20, 14);   // until here

// The temperature at each instant: 5 °C, limits 2 and 8, with four excursions.
double temperature(std::int64_t t)
{
    // Records 23:40 to 00:15 inclusive are eight, 2400 s, ending at 00:20 with 1200 s on each day;
    // the single 10.5 at 23:55 is the day's maximum.
    if (t >= athens(10, 3, 23, 40) && t <= athens(10, 4, 0, 15))
        return t == athens(10, 3, 23, 55) ? 10.5 : 9.5; // across midnight
    // Only the 12:00 record is above, so the excursion is one step, 300 s, to 12:05.
    if (t == athens(10, 10, 12))
        return 12.0; // one sample
    // Twelve records, 06:00 to 06:55, give 3600 s below with 0.5 at 06:30 as the extreme.
    if (t >= athens(10, 15, 6) && t <= athens(10, 15, 6, 55))
        return t == athens(10, 15, 6, 30) ? 0.5 : 1.0; // below
    // Compared in UTC milliseconds so the repeated hour is unambiguous: 00:50, 00:55, 01:00 and
    // 01:05 UTC are four records, 1200 s, from 03:50+03:00 to 03:10+02:00.
    if (t >= kAutumn - 10 * 60'000 && t <= kAutumn + 5 * 60'000)
        return 9.0; // 03:50 summer time to 03:05 standard time
    return 5.0;
}

// Open at 08:00, 08:05 and 08:10 on 7 October: three records, 900 s open.
double door(std::int64_t t)
{
    return t >= athens(10, 7, 8) && t <= athens(10, 7, 8, 10) ? 1.0 : 0.0;
}

// Numbers every slot from 1, skipped ones included, so the numbers jump across the gap; times are
// stored as the Athens wall clock, as the unit keeps them.
void storeSensor(store::Database& db, int sensor, int type, double (*value)(std::int64_t))
{
    std::vector<store::RecordRow> rows;
    std::int64_t number = 0;
    for (std::int64_t t = kFrom; t < kTo; t += kStepMs) {
        ++number;
        if (t >= kGapFrom && t < kGapTo)
            continue; // the unit's memory lost these
        rows.push_back({webtest::athensWallClock(t), float(value(t)), number});
    }
    store::storeRecords(db, kUnit, sensor, type, rows, {{1, 0}, number});
}

// Sensor 1 is the temperature with limits 8 and 2; sensor 2, stored with type 2, is the door read
// back as a contact; names are set before records are stored.
void fill(store::Database& db)
{
    ASSERT_TRUE(
        store::registerUnit(db,
                            testsupport::registeredUnit(kUnit, {{1, 0, 8.0, 2.0, true, true, 1},
                                                                {2, 2, 0.0, 0.0, false, false, 1}}),
                            {}));
    ASSERT_TRUE(store::setSystemName(db, kUnit, QStringLiteral("Ψυγείο 1")));
    ASSERT_TRUE(store::setSensorName(db, kUnit, 1, kHostile));
    ASSERT_TRUE(store::setSensorName(db, kUnit, 2, QStringLiteral("Πόρτα")));
    store::setOnline(db, kUnit, 1);
    storeSensor(db, 1, 0, temperature);
    storeSensor(db, 2, 2, door);
}

// One expected excursion, as the JSON and CSV give it, with times as ISO text with offset.
struct Expected {
    QString start, end;
    double seconds;
    double extreme;
    const char* side;
};

// The four excursions of temperature() in time order; their seconds add up to the 7500 s outside
// asserted for the sensor.
const std::vector<Expected> kExcursions = {
    {QStringLiteral("2026-10-03T23:40:00+03:00"), QStringLiteral("2026-10-04T00:20:00+03:00"), 2400,
     10.5, "above"},
    {QStringLiteral("2026-10-10T12:00:00+03:00"), QStringLiteral("2026-10-10T12:05:00+03:00"), 300,
     12.0, "above"},
    {QStringLiteral("2026-10-15T06:00:00+03:00"), QStringLiteral("2026-10-15T07:00:00+03:00"), 3600,
     0.5, "below"},
    {QStringLiteral("2026-10-25T03:50:00+03:00"), QStringLiteral("2026-10-25T03:10:00+02:00"), 1200,
     9.0, "above"},
};

// `extra` is appended as is, so it must begin with '&'.
std::string reportPath(const char* what, const char* extra = "")
{
    return std::string(what) + "?serial=A1000001&from=" + std::to_string(kFrom)
           + "&to=" + std::to_string(kTo) + extra;
}

// One database and one server serve every test of the suite, built once; the tests only read from
// them.
class MonthReport : public ::testing::Test {
  protected:
    // The GUI application must exist before any PDF is drawn, and the database is filled before
    // the server is started on it.
    static void SetUpTestSuite()
    {
        // The PDF is drawn with Qt's fonts.
        testsupport::ensureGuiApplication();
        t = std::make_unique<testsupport::TestDatabase>();
        fill(t->db);
        serving = std::make_unique<testsupport::WebServing>(*t, webtest::athensSite(), kSite);
    }
    // The server goes first, since it was built on the database.
    static void TearDownTestSuite()
    {
        serving.reset();
        t.reset();
    }

    static inline std::unique_ptr<testsupport::TestDatabase> t;
    static inline std::unique_ptr<testsupport::WebServing> serving;
};

// Gives an empty object when no sensor has that number, so the lookups that follow fail their
// expectations instead of crashing.
QJsonObject sensorOf(const QJsonObject& report, int number)
{
    for (const QJsonValue& s : report.value(QLatin1String("sensors")).toArray())
        if (s[QLatin1String("number")].toInt() == number)
            return s.toObject();
    return {};
}

TEST_F(MonthReport, ShowsExactlyTheExcursionsTheGapAndTheDaysOfTheMonth)
{
    const testsupport::HttpReply reply = serving->get(reportPath("/api/report"));
    ASSERT_EQ(reply.status, 200) << reply.body;
    const QJsonObject report = reply.json();
    EXPECT_EQ(report.value(QLatin1String("site")).toString(), kSite);
    const QJsonObject temp = sensorOf(report, 1);
    EXPECT_EQ(temp.value(QLatin1String("name")).toString(), kHostile);
    EXPECT_EQ(temp.value(QLatin1String("interval")).toInt(), 300);

    const QJsonArray excursions = temp.value(QLatin1String("excursions")).toArray();
    ASSERT_EQ(excursions.size(), qsizetype(kExcursions.size()));
    for (std::size_t i = 0; i < kExcursions.size(); ++i) {
        const QJsonValue e = excursions[qsizetype(i)];
        SCOPED_TRACE(kExcursions[i].start.toStdString());
        EXPECT_EQ(e[QLatin1String("start")].toString(), kExcursions[i].start);
        EXPECT_EQ(e[QLatin1String("end")].toString(), kExcursions[i].end);
        EXPECT_DOUBLE_EQ(e[QLatin1String("seconds")].toDouble(), kExcursions[i].seconds);
        EXPECT_DOUBLE_EQ(e[QLatin1String("extreme")].toDouble(), kExcursions[i].extreme);
        EXPECT_EQ(e[QLatin1String("side")].toString(), QLatin1String(kExcursions[i].side));
    }
    EXPECT_DOUBLE_EQ(temp.value(QLatin1String("secondsOutside")).toDouble(), 7500);

    const QJsonArray gaps = temp.value(QLatin1String("gaps")).toArray();
    ASSERT_EQ(gaps.size(), 1);
    EXPECT_EQ(gaps[0][QLatin1String("start")].toString(),
              QStringLiteral("2026-10-20T09:55:00+03:00"));
    EXPECT_EQ(gaps[0][QLatin1String("end")].toString(),
              QStringLiteral("2026-10-20T14:00:00+03:00"));
    // 48 missing records: the 4 h gap at 5 min a record.
    EXPECT_EQ(temp.value(QLatin1String("missing")).toInt(), 48);

    // Every calendar day of October, the autumn one with its 25 hours and 300 records.
    const QJsonArray days = temp.value(QLatin1String("days")).toArray();
    // Every calendar day of October appears, including those without excursions.
    ASSERT_EQ(days.size(), 31);
    std::map<QString, QJsonObject> byDay;
    for (const QJsonValue& d : days)
        byDay[d[QLatin1String("day")].toString()] = d.toObject();
    EXPECT_DOUBLE_EQ(byDay[QStringLiteral("2026-10-25")][QLatin1String("hours")].toDouble(), 25);
    EXPECT_EQ(byDay[QStringLiteral("2026-10-25")][QLatin1String("records")].toInt(), 300);
    EXPECT_EQ(byDay[QStringLiteral("2026-10-20")][QLatin1String("missing")].toInt(), 48);
    EXPECT_DOUBLE_EQ(
        byDay[QStringLiteral("2026-10-03")][QLatin1String("secondsOutside")].toDouble(), 1200);
    EXPECT_DOUBLE_EQ(
        byDay[QStringLiteral("2026-10-04")][QLatin1String("secondsOutside")].toDouble(), 1200);
    const QJsonObject third = byDay[QStringLiteral("2026-10-03")];
    EXPECT_DOUBLE_EQ(third[QLatin1String("max")][QLatin1String("value")].toDouble(), 10.5);
    EXPECT_EQ(third[QLatin1String("max")][QLatin1String("time")].toString(),
              QStringLiteral("2026-10-03T23:55:00+03:00"));
    // A constant 5 °C all day gives a kinetic temperature of exactly 5.
    EXPECT_DOUBLE_EQ(byDay[QStringLiteral("2026-10-01")][QLatin1String("mkt")].toDouble(), 5.0);

    // The door: its open time instead of limits, and no kinetic temperature.
    const QJsonObject door = sensorOf(report, 2);
    EXPECT_TRUE(door.value(QLatin1String("contact")).toBool());
    // A contact reports null for its kinetic temperature, not zero.
    EXPECT_TRUE(door.value(QLatin1String("mkt")).isNull());
    EXPECT_DOUBLE_EQ(door.value(QLatin1String("secondsOutside")).toDouble(), 900);
    EXPECT_EQ(door.value(QLatin1String("excursions"))[0][QLatin1String("side")].toString(),
              QStringLiteral("open"));

    // What it cannot know is said, the gap among it.
    const QStringList limitations =
        report.value(QLatin1String("limitations")).toVariant().toStringList();
    // The limitations must state the count of gaps, one here.
    EXPECT_TRUE(limitations.join(u'\n').contains(QStringLiteral("1 κενά")))
        << limitations.join(u'\n');
}

TEST_F(MonthReport, TheCsvHoldsTheSameExcursionsAndGap)
{
    const testsupport::HttpReply reply =
        serving->get(reportPath("/export/report.csv", "&sensor=1&format=comma"));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_NE(reply.header("Content-Disposition").find("anafora_A1000001_1_20261001-0000"),
              std::string::npos)
        << reply.header("Content-Disposition");
    // The byte-order mark is removed and lines are split on CRLF before the sections are searched.
    const QStringList lines = QString::fromUtf8(QByteArray::fromStdString(reply.body))
                                  .remove(QChar(0xFEFF))
                                  .split(QStringLiteral("\r\n"));
    // The excursion section's title line: the sensor name in it has its quotes doubled, CSV style,
    // and the whole line is quoted.
    const qsizetype title =
        lines.indexOf(QStringLiteral("\"Εκτροπές: %1\"")
                          .arg(QString(kHostile).replace(u'"', QStringLiteral("\"\""))));
    ASSERT_GE(title, 0) << lines.join(u'\n').toStdString();
    for (std::size_t i = 0; i < kExcursions.size(); ++i) {
        // Rows start two lines below the title, one line down for the column header; splitting on
        // commas holds because the fields carry no commas, and the fifth field, the side, is not
        // checked.
        const QStringList fields = lines[title + 2 + qsizetype(i)].split(u',');
        ASSERT_EQ(fields.size(), 5) << lines[title + 2 + qsizetype(i)];
        EXPECT_EQ(fields[0], kExcursions[i].start);
        EXPECT_EQ(fields[1], kExcursions[i].end);
        EXPECT_DOUBLE_EQ(fields[2].toDouble(), kExcursions[i].seconds);
        EXPECT_DOUBLE_EQ(fields[3].toDouble(), kExcursions[i].extreme);
    }
    // A blank line closes the section, so no fifth excursion is listed.
    EXPECT_TRUE(lines[title + 2 + qsizetype(kExcursions.size())].isEmpty());
    // The gap section's title is the excursion title with its first word replaced.
    const qsizetype gaps = lines.indexOf(
        QString(lines[title]).replace(QStringLiteral("Εκτροπές"), QStringLiteral("Κενά")));
    ASSERT_GE(gaps, 0);
    // 14700 s is the reported gap from 09:55 to 14:00.
    EXPECT_EQ(lines[gaps + 2],
              QStringLiteral("2026-10-20T09:55:00+03:00,2026-10-20T14:00:00+03:00,14700"));
}

TEST_F(MonthReport, ThePdfIsTheReportsTextOnA4PagesWithHeadersAndNumbers)
{
    const testsupport::HttpReply reply = serving->get(reportPath("/export/report.pdf"));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.header("Content-Type"), "application/pdf");
    ASSERT_EQ(reply.body.rfind("%PDF-", 0), 0u);

    // The PDF is written to a file so pdftotext can read it; flush is needed before the other
    // process opens it.
    QTemporaryFile pdf;
    ASSERT_TRUE(pdf.open());
    pdf.write(reply.body.data(), qint64(reply.body.size()));
    pdf.flush();
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf.fileName(), "-"});
    ASSERT_TRUE(text.waitForFinished(60'000)) << "pdftotext (poppler-utils) is needed";
    ASSERT_EQ(text.exitCode(), 0) << text.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    // pdftotext ends each page with a form feed, so each part is one page.
    const QStringList pages = out.split(QChar(u'\f'), Qt::SkipEmptyParts);
    ASSERT_GE(pages.size(), 2) << "a month of two sensors does not fit one page";
    for (qsizetype i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Αναφορά καταγραφών")));
        EXPECT_TRUE(pages[i].contains(kSite));
        EXPECT_TRUE(
            pages[i].contains(QStringLiteral("Περίοδος: 01/10/2026 00:00 – 01/11/2026 00:00")));
        EXPECT_TRUE(
            pages[i].contains(QStringLiteral("Σελίδα %1 από %2").arg(i + 1).arg(pages.size())));
    }
    // The name shown as the text it is, and the excursions with their extremes.
    EXPECT_TRUE(out.contains(kHostile)) << out.toStdString();
    // 0:40:00 is the 2400 s excursion as H:MM:SS; "25 (αλλαγή ώρας)" is the 25-hour day of the
    // clock change.
    for (const char* line : {"03/10/2026 23:40", "04/10/2026 00:20", "0:40:00", "10.50 °C",
                             "25/10/2026 03:50", "25/10/2026 03:10", "25 (αλλαγή ώρας)",
                             "20/10/2026 09:55", "20/10/2026 14:00", "83.144 kJ/mol"})
        EXPECT_TRUE(out.contains(QString::fromUtf8(line))) << line;
}

TEST_F(MonthReport, RefusesWhatItCannotReport)
{
    // Unknown sensor 3 and unknown serial give 404; a zero energy and a request without a period
    // give 400.
    EXPECT_EQ(serving->get(reportPath("/api/report", "&sensor=3")).status, 404);
    EXPECT_EQ(serving
                  ->get("/api/report?serial=B9999999&from=" + std::to_string(kFrom)
                        + "&to=" + std::to_string(kTo))
                  .status,
              404);
    EXPECT_EQ(serving->get(reportPath("/api/report", "&energy=0")).status, 400);
    EXPECT_EQ(serving->get("/api/report?serial=A1000001").status, 400);
}

} // namespace
} // namespace web
