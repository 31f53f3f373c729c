// The browser terminal over real HTTP: a WebServer on a loopback port over a database
// that the store's own write functions filled as a server would, read with a plain
// HTTP client the way pages, bookmarks and hostile clients read it.

#include "web/web_server.h"

#include "store/live_state.h"
#include "store/logs.h"
#include "store/names.h"
#include "store/registration.h"
#include "store/systems.h"
#include "store/terminal_queues.h"
#include "support/registered_unit.h"
#include "support/test_database.h"
#include "support/wait.h"
#include "support/web_serving.h"
#include "web/texts.h"
#include "web_test_support.h"

#include <httplib.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace web {
namespace {

using webtest::athensIso;
using webtest::athensWallClock;
using webtest::kDayMs;
using webtest::kHourMs;
using webtest::kMinuteMs;
using webtest::utcMs;

// The unit with three registered sensors, names, records and events. kOther has one sensor and one
// event.
const QString kUnit = QStringLiteral("A1000001");
const QString kOther = QStringLiteral("B2000002");
// A sensor name holding markup, expected back verbatim in JSON and in CSV.
const QString kHostile = QStringLiteral("<img src=x onerror=alert(1)>");
// Holds a quote and a semicolon, so semicolon-style CSV must quote it and double its quotes.
const QString kHumidityName = QStringLiteral("Υγρασία \"Α\"; ζώνη");

// One-minute records of sensor 1 and quarter-hourly ones of sensor 2 over a week
// that holds the autumn change: 25 October 2026 in Athens, 04:00 back to 03:00.
const std::int64_t kFirst = utcMs(2026, 10, 20);
// The last minute of the week, so one-minute records run from kFirst to kLast inclusive.
const std::int64_t kLast = utcMs(2026, 10, 27) - kMinuteMs;
// 01:00 UTC, the moment Athens wall clocks go back from 04:00 to 03:00.
const std::int64_t kAutumn = utcMs(2026, 10, 25, 1);
// One reading of 87.5, far above the series' −2.5..3.5, which every chart width must keep.
const std::int64_t kSpikeAt = utcMs(2026, 10, 22, 9, 41);
constexpr int kSpikeTenths = 875;

struct Record {
    std::int64_t utc;
    int tenths; // the reading in tenths, as the unit measures
    std::int64_t number;
};

std::vector<Record> sensorRecords(std::int64_t stepMs, int (*tenths)(std::int64_t))
{
    std::vector<Record> records;
    // Numbers start at 1 and rise by one per record. That gives 10 080 records at one minute and
    // 672 at fifteen over the week.
    std::int64_t number = 1;
    for (std::int64_t t = kFirst; t <= kLast; t += stepMs, ++number)
        records.push_back({t, tenths(number), number});
    return records;
}

int temperature(std::int64_t n)
{
    // (n × 37) mod 61 − 25 gives tenths from −25 to 35. For example, n = 1 gives 12, that is 1.2
    // °C.
    return int((n * 37) % 61) - 25;
}

int humidity(std::int64_t n)
{
    // Tenths from 400 to 599, that is 40.0 to 59.9.
    return 400 + int((n * 13) % 200);
}

const std::vector<Record>& temperatures()
{
    // Built once and kept, so fill and the tests compare against the same records.
    static const std::vector<Record> records = [] {
        std::vector<Record> r = sensorRecords(kMinuteMs, temperature);
        // The record at the spike's minute; its index is the number of minutes since kFirst.
        r[std::size_t((kSpikeAt - kFirst) / kMinuteMs)].tenths = kSpikeTenths;
        return r;
    }();
    return records;
}

const std::vector<Record>& humidities()
{
    static const std::vector<Record> records = sensorRecords(15 * kMinuteMs, humidity);
    return records;
}

// Tenths as the CSV writes them with `point`: "21.3", "-0.5", "20".
QString decimal(int tenths, QChar point)
{
    // The sign comes from tenths, not from the integer part, so −5 gives "-0.5". 200 gives "20",
    // because a zero tenth is left out.
    const int magnitude = std::abs(tenths);
    QString text = (tenths < 0 ? QStringLiteral("-") : QString()) + QString::number(magnitude / 10);
    if (magnitude % 10 != 0)
        text += point + QString::number(magnitude % 10);
    return text;
}

store::UnitRegistration registration(const QString& serial, int sensors)
{
    // Sensor 1 a temperature with its upper limit in force, 2 a humidity, 3 not in use.
    const std::vector<store::RegisteredSensor> inputs = {{1, 0, 30.0, -5.0, true, false, 1},
                                                         {2, 1, 80.0, 20.0, true, true, 1},
                                                         {3, 0, 0.0, 0.0, false, false, 0}};
    // Takes the first `sensors` of the three inputs: kUnit gets all three, kOther gets sensor 1
    // only.
    store::UnitRegistration u =
        testsupport::registeredUnit(serial, {inputs.begin(), inputs.begin() + sensors});
    // Two mains inputs, numbered 1 and 2. A request naming input 3 is refused later.
    u.powerInputs = {{1, 1}, {2, 0}};
    return u;
}

void storeAll(store::Database& db, int sensor, int type, const std::vector<Record>& records)
{
    std::vector<store::RecordRow> rows;
    for (const Record& r : records)
        rows.push_back({athensWallClock(r.utc), float(r.tenths) / 10.0f, r.number});
    store::storeRecords(db, kUnit, sensor, type, rows, {{1, 0}, records.back().number});
}

QDateTime wallAt(int month, int day, int hour, int minute = 0)
{
    // A date and time built without a zone argument, standing for what the unit's clock reads.
    return {QDate(2026, month, day), QTime(hour, minute)};
}

// The installation as a server leaves it, written with the store's own functions.
void fill(store::Database& db)
{
    // ASSERT_TRUE returns from fill only. Setup goes on, and the tests then fail on the missing
    // data.
    ASSERT_TRUE(store::registerUnit(db, registration(kUnit, 3), {}));
    ASSERT_TRUE(store::registerUnit(db, registration(kOther, 1), {}));
    ASSERT_TRUE(store::setSystemName(db, kUnit, QStringLiteral("Ψυκτικός θάλαμος")));
    ASSERT_TRUE(store::setSensorName(db, kUnit, 1, kHostile));
    ASSERT_TRUE(store::setSensorName(db, kUnit, 2, kHumidityName));
    store::setOnline(db, kUnit, 1);
    // The unit's clock read in the repeated hour: shown as its first pass.
    store::writeSystemCondition(db, kUnit, {0, 0, false, wallAt(10, 25, 3, 30), std::nullopt});
    // double(21.3f) is not exactly 21.3, yet the overview test expects 21.3, so the value must be
    // given at the float's precision.
    store::writeSensorCondition(db, kUnit, {1, double(21.3f), 0, false, {}});
    store::writeSensorCondition(db, kUnit, {2, double(55.5f), 0, false, {}});
    storeAll(db, 1, 0, temperatures());
    storeAll(db, 2, 1, humidities());
    // Event numbers 1..7, the last two in the two passes of the repeated hour.
    store::storeEvents(db, kUnit,
                       {{21, wallAt(10, 20, 8), 0.0f, 1, 0, 1},
                        {1, wallAt(10, 21, 12), 31.5f, 1, 0, 2},
                        {2, wallAt(10, 22, 9), 85.0f, 1, 1, 3},
                        {21, wallAt(10, 23, 10), 0.0f, 3, 0, 4},
                        {1, wallAt(10, 24, 18), -6.5f, 1, 0, 5},
                        {21, wallAt(10, 25, 3, 30), 0.0f, 2, 0, 6},
                        {1, wallAt(10, 25, 3, 30), 30.5f, 1, 0, 7}},
                       {{1, 112}, 7});
    // kOther's single event, which makes eight events across both units.
    store::storeEvents(db, kOther, {{21, wallAt(10, 22, 7), 0.0f, 1, 0, 1}}, {{1, 16}, 1});
    // Mains events at 06:00 and 07:00 on the 21st. kind=mains returns them, and the events export
    // writes them with the power label.
    store::mirrorMainsEvents(
        db, kUnit,
        {{0, {wallAt(10, 21, 6), std::nullopt}, 0}, {1, {wallAt(10, 21, 7), std::nullopt}, 0}});
}

using Reply = testsupport::HttpReply;

std::string ms(std::int64_t value)
{
    return std::to_string(value);
}

class WebHttp : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        t = std::make_unique<testsupport::TestDatabase>();
        fill(t->db);
        WebConfig config;
        // Postgres when the test database has a schema, otherwise the file the database uses. The
        // server gets an address and opens its own connection rather than sharing t->db.
        config.database =
            t->schema ? store::DatabaseAddress{store::Backend::Postgres, t->schema->conninfo()}
                      : store::DatabaseAddress{store::Backend::File, t->db.path()};
        // Port 0 leaves the choice to the system; port() reads back the one that was bound.
        config.port = 0;
        server = std::make_unique<WebServer>(config, webtest::athensSite());
        QString error;
        // Bound before the thread starts, so port() is known to the helpers and a bind failure
        // stops the suite here.
        ASSERT_TRUE(server->bind(&error)) << error;
        // run() blocks, serving, until stop().
        serving = std::thread([] { server->run(); });
        // Until it answers: a stop() that came before the listening would be lost.
        ASSERT_TRUE(testsupport::waitUntil([] {
            httplib::Client c("127.0.0.1", server->port());
            return static_cast<bool>(c.Get("/"));
        }));
    }

    static void TearDownTestSuite()
    {
        // Not joinable when setup returned before starting the thread; stop() is then never
        // called.
        if (serving.joinable()) {
            // stop() comes first so that run() returns and join() can finish.
            server->stop();
            serving.join();
        }
        // The server goes before the database it serves.
        server.reset();
        t.reset();
    }

    // The host and port a browser on this server would send; used as the default Origin.
    static std::string host() { return "127.0.0.1:" + std::to_string(server->port()); }

    static Reply get(const std::string& path, const httplib::Headers& headers = {})
    {
        httplib::Client c("127.0.0.1", server->port());
        // Each call opens its own client, so tests and threads share no connection.
        return answer(c.Get(path, headers));
    }

    // The default Origin names this server, so requests pass its origin check. A test that passes
    // other headers replaces this default entirely.
    static Reply post(const std::string& path, const std::string& body,
                      const std::string& type = "application/json",
                      httplib::Headers headers = {{"Origin", "http://" + host()}})
    {
        httplib::Client c("127.0.0.1", server->port());
        return answer(c.Post(path, headers, body, type));
    }

    static Reply remove(const std::string& path)
    {
        httplib::Client c("127.0.0.1", server->port());
        return answer(c.Delete(path));
    }

    static Reply answer(const httplib::Result& result)
    {
        Reply r;
        // A failed connection returns the Reply untouched, so status checks fail instead of
        // reading a missing result.
        if (!result)
            return r;
        r.status = result->status;
        r.body = result->body;
        r.headers = result->headers;
        return r;
    }

    static std::string chartPath(const std::string& sensors, std::int64_t from, std::int64_t to,
                                 int width)
    {
        // sensors is a comma list such as "1,2"; from and to are epoch milliseconds.
        return "/api/chart?serial=A1000001&sensors=" + sensors + "&from=" + ms(from)
               + "&to=" + ms(to) + "&width=" + std::to_string(width);
    }

    static inline std::unique_ptr<testsupport::TestDatabase> t;
    static inline std::unique_ptr<WebServer> server;
    static inline std::thread serving;
};

TEST_F(WebHttp, TheOverviewCarriesTheUnitsAndTheirTextsExactly)
{
    const Reply r = get("/api/overview");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
    // Checks only that the policy allows scripts from the site itself; the rest of the header may
    // vary.
    EXPECT_NE(r.header("Content-Security-Policy").find("script-src 'self'"), std::string::npos);
    EXPECT_EQ(r.header("Cache-Control"), "no-store");

    const QJsonObject o = r.json();
    EXPECT_EQ(o.value("timeZone").toString(), QStringLiteral("Europe/Athens"));
    const QJsonArray units = o.value("units").toArray();
    // kUnit comes first and kOther second.
    ASSERT_EQ(units.size(), 2);
    const QJsonObject unit = units[0].toObject();
    EXPECT_EQ(unit.value("serial").toString(), kUnit);
    EXPECT_EQ(unit.value("name").toString(), QStringLiteral("Ψυκτικός θάλαμος"));
    EXPECT_EQ(unit.value("model").toString(), QStringLiteral("VELTRANO-1C"));
    EXPECT_EQ(unit.value("online").toInt(), 1);
    // The clock was written as 03:30 on the day that hour repeats. It is shown as the first pass,
    // with +03:00.
    EXPECT_EQ(unit.value("clock").toString(), QStringLiteral("2026-10-25T03:30:00+03:00"));
    EXPECT_EQ(unit.value("mains").toArray().size(), 2);
    const QJsonArray sensors = unit.value("sensors").toArray();
    // Sensor 3 is registered but not in use, so it is left out.
    ASSERT_EQ(sensors.size(), 2) << "only the sensors in use";
    const QJsonObject first = sensors[0].toObject();
    EXPECT_EQ(first.value("name").toString(), kHostile) << "a name is data, carried as it is";
    EXPECT_EQ(first.value("value").toDouble(), 21.3);
    EXPECT_EQ(first.value("unit").toString(), QStringLiteral("°C"));
    EXPECT_EQ(first.value("state").toString(), QStringLiteral("inside"));
    // Sensor 1's upper limit is in force per its registration.
    EXPECT_TRUE(first.value("maxLimitUsed").toBool());
    const QJsonObject second = sensors[1].toObject();
    EXPECT_EQ(second.value("number").toInt(), 2);
    EXPECT_EQ(second.value("name").toString(), kHumidityName);
    EXPECT_EQ(units[1].toObject().value("serial").toString(), kOther);
}

TEST_F(WebHttp, PagesAndScriptsAreServedFromTheProgram)
{
    const Reply page = get("/");
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page.header("X-Frame-Options"), "DENY");
    const Reply script = get("/static/app.js");
    ASSERT_EQ(script.status, 200);
    EXPECT_EQ(script.header("Content-Type"), "text/javascript; charset=utf-8");
}

// A request the server must refuse: a label for messages, how to send the request, and the status
// expected.
struct Refused {
    const char* what;
    std::function<Reply()> send;
    int status;
};

TEST_F(WebHttp, EveryRefusalIsAFourHundredWithAMessageAndTheServerServesOn)
{
    const std::string period = "&from=" + ms(kFirst) + "&to=" + ms(kLast);
    // The right port with another name, so the port alone does not pass the host check.
    const std::string foreignHost = "evil.example:" + std::to_string(server->port());
    // The numbers behind these cases: 20 is a sensor the unit lacks; 401 days exceeds 400; width
    // 5000 exceeds the 4000 accepted elsewhere. A quote in the serial fails its format with 400
    // before any lookup. Seven events in pages of three leave page 4 past the end. A 5002-byte
    // body is too large. Valid JSON sent as a form or as plain text still gets 415.
    const std::vector<Refused> cases = {
        {"an unknown unit's chart",
         [&] { return get("/api/chart?serial=Z9999999&sensors=1" + period); }, 404},
        {"a sensor not in use",
         [&] { return get("/api/chart?serial=A1000001&sensors=3" + period); }, 404},
        {"a sensor the unit lacks",
         [&] { return get("/api/chart?serial=A1000001&sensors=1,20" + period); }, 404},
        {"a reversed period", [&] { return get(chartPath("1", kLast, kFirst, 1000)); }, 400},
        {"a period over 400 days",
         [&] { return get(chartPath("1", kFirst, kFirst + 401 * kDayMs, 1000)); }, 400},
        {"a width of 5000", [&] { return get(chartPath("1", kFirst, kLast, 5000)); }, 400},
        {"a serial with SQL in it",
         [&] { return get("/api/chart?serial=A1'%20OR%20'1'='1&sensors=1" + period); }, 400},
        {"a period without records",
         [&] { return get(chartPath("1", utcMs(2025, 1, 1), utcMs(2025, 2, 1), 1000)); }, 404},
        {"a page past the end",
         [&] { return get("/api/events?serial=A1000001&size=3&page=4" + period); }, 404},
        {"events of an unknown unit", [&] { return get("/api/events?serial=Z9999999" + period); },
         404},
        {"an unknown path", [&] { return get("/api/nothing"); }, 404},
        {"a POST of a page to read", [&] { return post("/api/overview", "{}"); }, 405},
        {"a DELETE of a request", [&] { return remove("/api/requests/1"); }, 405},
        {"a GET of the queue", [&] { return get("/api/requests"); }, 405},
        {"a path out of the assets", [&] { return get("/static/../x"); }, 404},
        {"an encoded path out of the assets",
         [&] { return get("/static/..%2F..%2FCMakeLists.txt"); }, 404},
        {"an asset that does not exist", [&] { return get("/static/missing.js"); }, 404},
        {"an export of an unknown unit",
         [&] { return get("/export/records.csv?serial=Z9999999&sensor=1" + period); }, 404},
        {"an export of a sensor not in use",
         [&] { return get("/export/records.csv?serial=A1000001&sensor=3" + period); }, 404},
        {"an export without a sensor",
         [&] { return get("/export/records.csv?serial=A1000001" + period); }, 400},
        {"an unknown request", [&] { return get("/api/requests/999999"); }, 404},
        {"a request id that is no number", [&] { return get("/api/requests/abc"); }, 404},
        {"another host's name",
         [&] {
             return get("/api/overview", {{"Host", "evil.example"}});
         },
         403},
        {"another host's name with the port",
         [&] {
             return get("/api/overview", {{"Host", foreignHost}});
         },
         403},
        {"a request too large",
         [&] { return post("/api/requests", std::string(5000, ' ') + "{}"); }, 413},
        {"a request from another origin",
         [&] {
             return post("/api/requests",
                         R"({"serial":"A1000001","kind":"system-name","name":"x"})",
                         "application/json", {{"Origin", "http://evil.example"}});
         },
         403},
        {"a request as a form",
         [&] {
             return post("/api/requests", "serial=A1000001&kind=system-name&name=x",
                         "application/x-www-form-urlencoded");
         },
         415},
        {"a request as plain text",
         [&] {
             return post("/api/requests",
                         R"({"serial":"A1000001","kind":"system-name","name":"x"})", "text/plain");
         },
         415},
        {"a request that is not JSON", [&] { return post("/api/requests", "{serial:"); }, 400},
        {"a request for an unknown unit",
         [&] {
             return post("/api/requests",
                         R"({"serial":"Z9999999","kind":"system-name","name":"x"})");
         },
         404},
        {"a rename of a sensor not in use",
         [&] {
             return post("/api/requests",
                         R"({"serial":"A1000001","kind":"sensor-name","number":3,"name":"x"})");
         },
         404},
        {"a rename of a mains input the unit lacks",
         [&] {
             return post("/api/requests",
                         R"({"serial":"A1000001","kind":"mains-name","number":3,"name":"x"})");
         },
         404},
    };
    // Each refusal must be JSON with a non-empty error text. It must show no SQL, no database
    // name, and no table or column prefixes.
    for (const Refused& c : cases) {
        const Reply r = c.send();
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8") << c.what;
        const QJsonValue error = r.json().value("error");
        EXPECT_TRUE(error.isString() && !error.toString().isEmpty()) << c.what << ": " << r.body;
        for (const char* word : {"SELECT", "INSERT", "sqlite", "SQL", "Terminal_Requests", "SyI_"})
            EXPECT_EQ(r.body.find(word), std::string::npos) << c.what << ": " << r.body;
    }
    // After every refusal above, the server still answers.
    EXPECT_EQ(get("/api/overview").status, 200) << "still serving";
    // A wrong method gets an Allow header naming the methods that work.
    EXPECT_EQ(post("/api/chart", "{}").header("Allow"), "GET, HEAD");
    EXPECT_EQ(get("/api/requests").header("Allow"), "POST");
}

TEST_F(WebHttp, AChartKeepsTheSpikeAtEveryWidth)
{
    for (int width : {100, 4000}) {
        // 10 080 samples are more than twice even 4000 columns, so neither width comes raw.
        const Reply r = get(chartPath("1", kFirst, kLast, width));
        ASSERT_EQ(r.status, 200) << r.body;
        const QJsonObject o = r.json();
        EXPECT_FALSE(o.value("raw").toBool()) << width;
        EXPECT_EQ(o.value("from").toInteger(), kFirst);
        // The span runs from the first record to the last, here the whole period asked for.
        EXPECT_EQ(o.value("span").toObject().value("from").toInteger(), kFirst);
        EXPECT_EQ(o.value("span").toObject().value("to").toInteger(), kLast);
        const QJsonArray series = o.value("series").toArray();
        ASSERT_EQ(series.size(), 1);
        const QJsonObject s = series[0].toObject();
        EXPECT_EQ(s.value("sensor").toInt(), 1);
        EXPECT_EQ(s.value("name").toString(), kHostile);
        EXPECT_EQ(s.value("limits").toObject().value("max").toDouble(), 30.0);
        // Sensor 1's lower limit is not in force, so min is null rather than −5.
        EXPECT_TRUE(s.value("limits").toObject().value("min").isNull()) << "not in force";
        const QJsonArray points = s.value("points").toArray();
        EXPECT_LE(points.size(), 2 * width) << width;
        bool spike = false;
        std::int64_t last = 0;
        for (const QJsonValue& p : points) {
            // Every minute has a record, so no point is a gap.
            ASSERT_TRUE(p.isArray()) << width << ": no gaps in this week";
            const std::int64_t at = p.toArray()[0].toInteger();
            EXPECT_GT(at, last) << width;
            last = at;
            // 87.5 is exact in binary, so the stored float compares equal to it.
            spike = spike || (at == kSpikeAt && p.toArray()[1].toDouble() == kSpikeTenths / 10.0);
        }
        EXPECT_TRUE(spike) << width;
    }
}

TEST_F(WebHttp, AShortChartGivesEverySampleInTheOrderTheyHappenedAcrossTheAutumnChange)
{
    // Two hours each side of the change: 241 minute records and 17 quarter-hour ones, far below 2
    // × 4000, hence raw.
    const std::int64_t from = kAutumn - 2 * kHourMs;
    const std::int64_t to = kAutumn + 2 * kHourMs;
    const Reply r = get(chartPath("1,2", from, to, 4000));
    ASSERT_EQ(r.status, 200) << r.body;
    const QJsonObject o = r.json();
    EXPECT_TRUE(o.value("raw").toBool());
    const QJsonArray series = o.value("series").toArray();
    ASSERT_EQ(series.size(), 2);
    const std::vector<const std::vector<Record>*> stored = {&temperatures(), &humidities()};
    for (int i = 0; i < 2; ++i) {
        std::vector<std::pair<std::int64_t, double>> expected, got;
        for (const Record& rec : *stored[std::size_t(i)])
            if (rec.utc >= from && rec.utc <= to)
                expected.emplace_back(rec.utc, rec.tenths / 10.0);
        for (const QJsonValue& p : series[i].toObject().value("points").toArray())
            got.emplace_back(p.toArray()[0].toInteger(), p.toArray()[1].toDouble());
        // Pairs must match exactly, so each value must equal tenths / 10.0 and not the float's
        // widened value.
        EXPECT_EQ(got, expected) << "sensor " << i + 1;
        EXPECT_EQ(series[i].toObject().value("unit").toString(),
                  i == 0 ? QStringLiteral("°C") : QStringLiteral("%RH"));
    }
}

std::string recordsPath(const std::string& sensor, std::int64_t from, std::int64_t to,
                        const std::string& format)
{
    return "/export/records.csv?serial=A1000001&sensor=" + sensor + "&from=" + ms(from)
           + "&to=" + ms(to) + "&format=" + format;
}

// The text of a CSV file after its byte-order mark; a marker when the mark is missing.
QString csvText(const std::string& body)
{
    const std::string mark = "\xEF\xBB\xBF";
    // Returns a marker text that no expected CSV equals, so a missing mark fails the comparison
    // visibly.
    if (body.compare(0, mark.size(), mark) != 0)
        return QStringLiteral("(no byte-order mark)");
    return QString::fromStdString(body.substr(mark.size()));
}

// The export's period: the last hours before the autumn change and the first after.
const std::int64_t kExportFrom = kAutumn - 3 * kHourMs;
// From 22:00 UTC, which is 01:00 in Athens at +03:00, to 02:30 UTC, which is 04:30 at +02:00. The
// file name shows these wall times.
const std::int64_t kExportTo = kAutumn + 90 * kMinuteMs;

TEST_F(WebHttp, ASensorsExportIsItsStoredRowsInEitherStyle)
{
    struct Style {
        const char* format;
        QChar separator;
        QChar point;
    };
    for (const Style& style : {Style{"semicolon", u';', u','}, Style{"comma", u',', u'.'}}) {
        // A time column, then the sensor's name with its unit. kHostile holds no separator, quote
        // or line break, so it is not quoted in either style.
        QString expected =
            QStringLiteral("Χρόνος") + style.separator + kHostile + QStringLiteral(" (°C)\r\n");
        int rows = 0;
        for (const Record& rec : temperatures()) {
            if (rec.utc < kExportFrom || rec.utc > kExportTo)
                continue;
            // athensIso gives each time with its offset, so the two passes through 03:xx stay
            // distinct.
            expected += athensIso(rec.utc) + style.separator + decimal(rec.tenths, style.point)
                        + QStringLiteral("\r\n");
            ++rows;
        }
        // 270 minutes from 22:00 to 02:30 UTC, plus the first minute: 271 rows.
        ASSERT_EQ(rows, 271);
        const Reply r = get(recordsPath("1", kExportFrom, kExportTo, style.format));
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.header("Content-Type"), "text/csv; charset=utf-8");
        // From and to are given in Athens wall time; to falls in winter time, after the change.
        EXPECT_EQ(r.header("Content-Disposition"),
                  "attachment; filename=\"A1000001_1_20261025-0100_20261025-0430.csv\"");
        EXPECT_EQ(csvText(r.body), expected) << style.format;
    }
}

TEST_F(WebHttp, AllSensorsGoSideBySideOneLinePerTime)
{
    // Keyed by UTC so that both sensors' readings of one moment share a line. Humidity comes every
    // 15 minutes, so most lines leave its column empty.
    std::map<std::int64_t, std::pair<QString, QString>> lines;
    for (const Record& rec : temperatures())
        if (rec.utc >= kExportFrom && rec.utc <= kExportTo)
            lines[rec.utc].first = decimal(rec.tenths, u',');
    for (const Record& rec : humidities())
        if (rec.utc >= kExportFrom && rec.utc <= kExportTo)
            lines[rec.utc].second = decimal(rec.tenths, u',');
    QString expected = QStringLiteral("Χρόνος;") + kHostile
                       + QStringLiteral(" (°C);\"Υγρασία \"\"Α\"\"; ζώνη (%RH)\"\r\n");
    for (const auto& [utc, values] : lines)
        expected +=
            athensIso(utc) + u';' + values.first + u';' + values.second + QStringLiteral("\r\n");

    const Reply r = get(recordsPath("all", kExportFrom, kExportTo, "semicolon"));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(csvText(r.body), expected);
    // The file name carries "ola" in place of a sensor number.
    EXPECT_NE(r.header("Content-Disposition").find("A1000001_ola_"), std::string::npos);
}

QList<int> sourcesOf(const QJsonObject& page)
{
    QList<int> sources;
    // The source of each row, in the page's order.
    for (const QJsonValue& row : page.value("rows").toArray())
        sources << row.toObject().value("source").toInt();
    return sources;
}

TEST_F(WebHttp, EventsComeNewestFirstPageByPage)
{
    const std::string query =
        "/api/events?serial=A1000001&size=3&from=" + ms(kFirst) + "&to=" + ms(kLast);
    const Reply first = get(query + "&page=1");
    ASSERT_EQ(first.status, 200) << first.body;
    const QJsonObject one = first.json();
    // Seven events in pages of three make three pages.
    EXPECT_EQ(one.value("total").toInt(), 7);
    EXPECT_EQ(one.value("pages").toInt(), 3);
    EXPECT_EQ(one.value("page").toInt(), 1);
    const QJsonArray rows = one.value("rows").toArray();
    ASSERT_EQ(rows.size(), 3);
    // The second pass of the repeated hour first, then its first pass.
    const QJsonObject newest = rows[0].toObject();
    EXPECT_EQ(newest.value("kind").toString(), QStringLiteral("sensor"));
    // rows[0] is event 7, the sensor one, and rows[1] is event 6, the unit one; both read 03:30 on
    // the unit's clock.
    EXPECT_EQ(newest.value("source").toInt(), 1);
    EXPECT_EQ(newest.value("sourceName").toString(), kHostile);
    EXPECT_EQ(newest.value("value").toDouble(), 30.5);
    EXPECT_EQ(newest.value("unit").toString(), QStringLiteral("°C"));
    EXPECT_EQ(newest.value("unitName").toString(), QStringLiteral("Ψυκτικός θάλαμος"));
    EXPECT_EQ(rows[1].toObject().value("kind").toString(), QStringLiteral("unit"));
    // A unit event carries no value.
    EXPECT_TRUE(rows[1].toObject().value("value").isNull());
    EXPECT_EQ(rows[2].toObject().value("time").toString(),
              QStringLiteral("2026-10-24T18:00:00+03:00"));
    EXPECT_EQ(rows[2].toObject().value("value").toDouble(), -6.5);

    // Events 4, 3 and 2.
    EXPECT_EQ(sourcesOf(get(query + "&page=2").json()), (QList<int>{21, 2, 1}));
    const QJsonObject last = get(query + "&page=3").json();
    // Event 1 alone, the oldest.
    EXPECT_EQ(sourcesOf(last), (QList<int>{21}));
    EXPECT_EQ(last.value("rows").toArray()[0].toObject().value("time").toString(),
              QStringLiteral("2026-10-20T08:00:00+03:00"));

    const std::string period = "&from=" + ms(kFirst) + "&to=" + ms(kLast);
    // With no serial and kind=all: seven events of kUnit and one of kOther.
    EXPECT_EQ(get("/api/events?kind=all" + period).json().value("total").toInt(), 8)
        << "every unit";
    // The three events whose source is 21.
    EXPECT_EQ(sourcesOf(get("/api/events?serial=A1000001&kind=unit" + period).json()),
              (QList<int>{21, 21, 21}));
    const QJsonObject mains = get("/api/events?serial=A1000001&kind=mains" + period).json();
    ASSERT_EQ(mains.value("total").toInt(), 2) << QJsonDocument(mains).toJson().toStdString();
    // Newest first, so the 07:00 mains event leads.
    EXPECT_EQ(mains.value("rows").toArray()[0].toObject().value("time").toString(),
              QStringLiteral("2026-10-21T07:00:00+03:00"));
}

TEST_F(WebHttp, TheEventLogExportsOldestFirstWithTextsKeptAsText)
{
    const QString unitName = QStringLiteral("Ψυκτικός θάλαμος");
    const QString header = QStringLiteral(
        "Χρόνος;Σειριακός αριθμός;Μονάδα;Είδος;Πηγή;Συμβάν;Τιμή;Μονάδα μέτρησης\r\n");
    const auto line = [&](const QString& time, const QString& kind, const QString& source,
                          const QString& what, const QString& value, const QString& unit) {
        // One semicolon-style line: time, serial, unit name, kind, source, event text, value and
        // measuring unit. Sources are passed in already quoted where they need it.
        return QStringList{time, kUnit, unitName, kind, source, what, value, unit}.join(u';')
               + QStringLiteral("\r\n");
    };
    const QString unit = QStringLiteral("Μονάδα");
    const QString sensor = QStringLiteral("Αισθητήρας");
    const QString outside = text::sensorEvent(0, 1);
    const QString quotedHumidity = QStringLiteral("\"Υγρασία \"\"Α\"\"; ζώνη\"");
    // Oldest first. Values use the decimal comma, 85 has none, and unit events leave value and
    // measuring unit empty.
    const QString expected =
        header + line("2026-10-20T08:00:00+03:00", unit, unit, text::unitEvent(1), "", "")
        + line("2026-10-21T12:00:00+03:00", sensor, kHostile, outside, "31,5", "°C")
        + line("2026-10-22T09:00:00+03:00", sensor, quotedHumidity, text::sensorEvent(1, 1), "85",
               "%RH")
        + line("2026-10-23T10:00:00+03:00", unit, unit, text::unitEvent(3), "", "")
        + line("2026-10-24T18:00:00+03:00", sensor, kHostile, outside, "-6,5", "°C")
        + line("2026-10-25T03:30:00+03:00", unit, unit, text::unitEvent(2), "", "")
        + line("2026-10-25T03:30:00+03:00", sensor, kHostile, outside, "30,5", "°C");
    const Reply r = get("/export/events.csv?serial=A1000001&format=semicolon&from=" + ms(kFirst)
                        + "&to=" + ms(kLast));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(csvText(r.body), expected);

    // The units' own lists of mains events, in the period asked for only, as on the page.
    const std::string morning =
        "serial=A1000001&kind=mains&from=" + ms(utcMs(2026, 10, 21, 3, 30)) + "&to=" + ms(kLast);
    EXPECT_EQ(get("/api/events?" + morning).json().value("total").toInt(), 1);
    const QString power = QStringLiteral("Τάση");
    EXPECT_EQ(csvText(get("/export/events.csv?format=semicolon&" + morning).body),
              header
                  + line("2026-10-21T07:00:00+03:00", power, power, text::mainsEvent(1), "", ""));
}

// Every message the program logs while `work` runs, from any thread.
QStringList logged(const std::function<void()>& work)
{
    // Static because QtMessageHandler is a plain function pointer. A capturing lambda cannot be
    // installed, so the handler reaches the list through statics, and the mutex guards messages
    // logged from server threads.
    static std::mutex mutex;
    static QStringList messages;
    {
        std::lock_guard lock(mutex);
        // Cleared first, so only this call's messages are returned.
        messages.clear();
    }
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            std::lock_guard lock(mutex);
            messages << text;
        });
    work();
    // The previous handler is back before the list is read; later messages are not kept.
    qInstallMessageHandler(previous);
    std::lock_guard lock(mutex);
    return messages;
}

TEST_F(WebHttp, AQueuedRequestIsFollowedToItsReply)
{
    Reply queued;
    const QStringList messages = logged([&] {
        queued = post("/api/requests",
                      R"({"serial":"A1000001","kind":"sensor-name","number":2,"name":"Ψυγείο 2"})");
    });
    ASSERT_EQ(queued.status, 201) << queued.body;
    const std::int64_t id = queued.json().value("id").toInteger();
    ASSERT_GT(id, 0);
    // The log names the queued request by its id.
    EXPECT_FALSE(messages.filter(QStringLiteral("queued request %1").arg(id)).isEmpty())
        << messages.join(u'\n');

    std::optional<store::TerminalRequest> row;
    for (const store::TerminalRequest& r : store::openRequests(t->db, kUnit))
        if (r.TrmReq_Id == id)
            row = r;
    ASSERT_TRUE(row) << "in Terminal_Requests";
    EXPECT_EQ(row->TrmReq_Requesttype, 4);
    // The queue row holds the name, then the sensor number, joined by ';'. Type 4 is this sensor
    // rename.
    EXPECT_EQ(row->TrmReq_Attributes, QStringLiteral("Ψυγείο 2;2"));

    const std::string path = "/api/requests/" + std::to_string(id);
    const QJsonObject waiting = get(path).json();
    EXPECT_EQ(waiting.value("id").toInteger(), id);
    EXPECT_EQ(waiting.value("serial").toString(), kUnit);
    EXPECT_FALSE(waiting.value("completed").toBool());
    EXPECT_TRUE(waiting.value("reply").isNull());
    EXPECT_TRUE(waiting.value("unitOnline").toBool());
    // Before any reply: not completed, no reply yet, and the unit online.
    EXPECT_EQ(waiting.value("replyText").toString(), text::requestReply(std::nullopt, false, true));

    // Writes the reply a unit's server would record; the status page then shows completed with
    // reply 1.
    ASSERT_TRUE(store::completeRequest(t->db, id, 1));
    const QJsonObject done = get(path).json();
    EXPECT_TRUE(done.value("completed").toBool());
    EXPECT_EQ(done.value("reply").toInt(), 1);
    EXPECT_EQ(done.value("replyText").toString(), text::requestReply(1, true, true));
}

TEST_F(WebHttp, ASecurityCodeGoesIntoTheQueueRowOnly)
{
    const char* code = "Kx7q-2Zm";
    Reply queued;
    const QStringList messages = logged([&] {
        queued = post("/api/requests", std::string(R"({"serial":"A1000001","kind":"command",)")
                                           + R"("digit":4,"code":")" + code + "\"}");
    });
    ASSERT_EQ(queued.status, 201) << queued.body;
    const std::int64_t id = queued.json().value("id").toInteger();
    // Neither the creation reply, the status page nor the log carries the code.
    EXPECT_EQ(queued.body.find(code), std::string::npos);
    EXPECT_EQ(get("/api/requests/" + std::to_string(id)).body.find(code), std::string::npos);
    EXPECT_TRUE(messages.filter(QLatin1String(code)).isEmpty()) << messages.join(u'\n');
    bool found = false;
    for (const store::TerminalRequest& r : store::openRequests(t->db, kUnit))
        found = found
                || (r.TrmReq_Id == id
                    && r.TrmReq_Attributes == QString::fromLatin1(code) + QStringLiteral(";4"));
    EXPECT_TRUE(found);
}

std::int64_t isoMs(const QJsonValue& iso)
{
    // Turns ISO text with an offset back into epoch milliseconds.
    return QDateTime::fromString(iso.toString(), Qt::ISODate).toMSecsSinceEpoch();
}

TEST_F(WebHttp, TheOverviewTellsWhetherAServerAnswersItsPings)
{
    const auto serverState = [&] { return get("/api/overview").json().value("server").toObject(); };
    // A server on line answers every waiting ping.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            (void)store::servePings(t->db);
            return serverState().value("alive").toBool();
        },
        100));
    // While the server is alive, there is no since time.
    EXPECT_TRUE(serverState().value("since").isNull());

    // From here on nothing answers pings, so the overview must turn to not alive.
    const std::int64_t stopped = QDateTime::currentMSecsSinceEpoch();
    QJsonObject down;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            down = serverState();
            // isBool keeps a missing field from reading as false.
            return down.value("alive").isBool() && !down.value("alive").toBool();
        },
        100));
    // Since the first ping that went unanswered (queued within the pause of 2 s between
    // pings), shown in whole seconds; its answer was waited for 5 s.
    const std::int64_t since = isoMs(down.value("since"));
    EXPECT_GE(since, stopped - 2000) << down.value("since").toString();
    EXPECT_LE(since, stopped + 3000) << down.value("since").toString();
    // At least the 5 s waited for an answer have passed since that time.
    EXPECT_GE(QDateTime::currentMSecsSinceEpoch() - since, 5000) << down.value("since").toString();
}

// A page's live connection: counts the change events as they arrive.
class LiveStream {
  public:
    explicit LiveStream(int port) : client_("127.0.0.1", port)
    {
        // A 30 s read timeout, longer than any wait in the test.
        client_.set_read_timeout(30, 0);
        thread_ = std::thread([this] {
            client_.Get(
                "/api/live",
                [this](const httplib::Response& res) {
                    std::lock_guard lock(mutex_);
                    // Taken from the response headers; data may only arrive later.
                    contentType_ = res.get_header_value("Content-Type");
                    return true;
                },
                [this](const char* data, std::size_t size) {
                    std::lock_guard lock(mutex_);
                    // Each chunk is appended and the whole text is recounted, so an event split
                    // across chunks counts once it is complete.
                    text_.append(data, size);
                    changes_ = 0;
                    for (std::size_t at = text_.find("event: change\ndata: {\"version\":");
                         at != std::string::npos; at = text_.find("event: change", at + 1))
                        ++changes_;
                    // The stream counts as opened at its first data, not at its headers.
                    opened_ = true;
                    arrived_.notify_all();
                    // Returning false ends the Get once the destructor has begun.
                    return !closing_;
                });
        });
    }
    ~LiveStream()
    {
        {
            std::lock_guard lock(mutex_);
            // Set under the lock before stop(), so a chunk that still arrives ends the receiving.
            closing_ = true;
        }
        // Breaks off a read that is waiting for data, so that join() returns.
        client_.stop();
        thread_.join();
    }

    // Waits up to `ms` for the stream to hold more than `seen` change events.
    bool changesBeyond(int seen, int ms)
    {
        std::unique_lock lock(mutex_);
        // wait_for with a predicate returns the predicate's value at the deadline: false if no new
        // event came.
        return arrived_.wait_for(lock, std::chrono::milliseconds(ms),
                                 [&] { return changes_ > seen; });
    }
    bool opened(int ms)
    {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return opened_; });
    }
    int changes()
    {
        std::lock_guard lock(mutex_);
        return changes_;
    }
    std::string contentType()
    {
        std::lock_guard lock(mutex_);
        return contentType_;
    }

  private:
    httplib::Client client_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::string text_;
    std::string contentType_;
    int changes_ = 0;
    bool opened_ = false;
    bool closing_ = false;
    // Started in the constructor's body, when every other member exists, and joined in the
    // destructor before they are destroyed.
    std::thread thread_;
};

TEST_F(WebHttp, ALiveConnectionHearsOfAWriteWithinTwoSeconds)
{
    LiveStream live(server->port());
    // The first data chunk must arrive within 5 s.
    ASSERT_TRUE(live.opened(5000));
    EXPECT_EQ(live.contentType(), "text/event-stream");
    // The database watch starts on a thread of its own: write until it is known to
    // watch, then time writes of another connection to a live table.
    int fault = 0;
    const auto write = [&] {
        // The written value cycles 1..8 and then 0, so each write differs from the one before.
        store::mirrorFaults(t->db, kOther, {{store::FaultType::System, ++fault % 9}});
    };
    // Repeats writes, waiting 200 ms after each, until a change event arrives, which shows the
    // watch has started.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        write();
        return live.changesBeyond(0, 200);
    }));
    for (int round = 0; round < 3; ++round) {
        // The count seen so far, so the wait below is for one more.
        const int seen = live.changes();
        QElapsedTimer clock;
        clock.start();
        write();
        EXPECT_TRUE(live.changesBeyond(seen, 2000)) << "round " << round;
        // Both the wait and the clock bound a single write's notice to 2 s.
        EXPECT_LT(clock.elapsed(), 2000) << "round " << round;
    }
    // A plain request is still served while the live stream stays open.
    EXPECT_EQ(get("/api/overview").status, 200) << "other requests meanwhile";
}

} // namespace
} // namespace web
