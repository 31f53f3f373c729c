// The parameters of the browser terminal's requests: every value a page, a bookmark or
// a hostile client may send is taken as a typed value or refused with a status and a
// message, before anything reads the database.

#include "web/params.h"

#include "web_test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace web {
namespace {

using webtest::kDayMs;
using webtest::utcMs;

const std::int64_t kFrom = utcMs(2026, 3, 1);
const std::int64_t kTo = utcMs(2026, 3, 2);
const std::string kFromText = std::to_string(kFrom);
const std::string kToText = std::to_string(kTo);
const std::string kFirstInstant = std::to_string(utcMs(2000, 1, 1));
const std::string kLastInstant = std::to_string(utcMs(2100, 1, 1) - 1);

// A query with `key` set to `value` alone (or left out for nullopt).
Query with(Query query, const std::string& key, std::optional<std::string> value)
{
    query.erase(key);
    if (value)
        query.emplace(key, *value);
    return query;
}

// The same parameter once more.
Query repeated(Query query, const std::string& key)
{
    const std::string value = query.find(key)->second;
    query.emplace(key, value);
    return query;
}

template <typename T> const Refusal* refusalOf(const Parsed<T>& parsed)
{
    return std::get_if<Refusal>(&parsed);
}

template <typename T> std::string describe(const Parsed<T>& parsed)
{
    const Refusal* refusal = refusalOf(parsed);
    return refusal ? "refused " + std::to_string(refusal->status) + ": "
                         + refusal->message.toStdString()
                   : "accepted";
}

// A query and whether its parser takes it: 0, or the status of the refusal.
struct QueryCase {
    const char* what;
    Query query;
    int status;
};

template <typename T>
void expectTable(Parsed<T> (*parse)(const Query&), const std::vector<QueryCase>& cases)
{
    for (const QueryCase& c : cases) {
        const Parsed<T> parsed = parse(c.query);
        const Refusal* refusal = refusalOf(parsed);
        if (c.status == 0) {
            EXPECT_EQ(refusal, nullptr) << c.what << ": " << describe(parsed);
            continue;
        }
        ASSERT_NE(refusal, nullptr) << c.what << ": accepted";
        EXPECT_EQ(refusal->status, c.status) << c.what;
        EXPECT_FALSE(refusal->message.isEmpty()) << c.what;
    }
}

// What every parser with a period refuses, and the edges it takes.
std::vector<QueryCase> periodCases(const Query& good)
{
    return {
        {"the good query", good, 0},
        {"no from", with(good, "from", std::nullopt), 400},
        {"no to", with(good, "to", std::nullopt), 400},
        {"from twice", repeated(good, "from"), 400},
        {"to twice", repeated(good, "to"), 400},
        {"from empty", with(good, "from", ""), 400},
        {"from not a number", with(good, "from", "yesterday"), 400},
        {"from a fraction", with(good, "from", kFromText + ".5"), 400},
        {"from in exponent form", with(good, "from", "1.7e12"), 400},
        {"from with a sign", with(good, "from", "+" + kFromText), 400},
        {"from with a blank", with(good, "from", " " + kFromText), 400},
        {"from in hexadecimal", with(good, "from", "0x1"), 400},
        {"from beyond 64 bits", with(good, "from", "99999999999999999999"), 400},
        {"reversed", with(with(good, "from", kToText), "to", kFromText), 400},
        {"empty", with(good, "to", kFromText), 400},
        {"400 days", with(good, "to", std::to_string(kFrom + 400 * kDayMs)), 0},
        {"400 days and a millisecond", with(good, "to", std::to_string(kFrom + 400 * kDayMs + 1)),
         400},
        {"from the first instant of 2000",
         with(with(good, "from", kFirstInstant), "to", std::to_string(utcMs(2000, 1, 2))), 0},
        {"from a millisecond before 2000",
         with(good, "from", std::to_string(utcMs(2000, 1, 1) - 1)), 400},
        {"from before 1970", with(good, "from", "-86400000"), 400},
        {"to the last instant of 2099",
         with(with(good, "from", std::to_string(utcMs(2099, 12, 1))), "to", kLastInstant), 0},
        {"to in 2100",
         with(with(good, "from", std::to_string(utcMs(2099, 12, 1))), "to",
              std::to_string(utcMs(2100, 1, 1))),
         400},
    };
}

// What every parser with a serial number refuses.
std::vector<QueryCase> serialCases(const Query& good)
{
    return {
        {"serial twice", repeated(good, "serial"), 400},
        {"serial of 16", with(good, "serial", "ABCDEFGH-_123456"), 0},
        {"serial of 17", with(good, "serial", "ABCDEFGH-_1234567"), 400},
        {"serial with ..", with(good, "serial", "..A1"), 400},
        {"serial with a quote", with(good, "serial", "A1' OR '1'='1"), 400},
        {"serial with <", with(good, "serial", "<A1>"), 400},
        {"serial with a slash", with(good, "serial", "A1/B"), 400},
        {"serial with a Greek letter", with(good, "serial", "Α1000001"), 400},
        {"serial with a NUL", with(good, "serial", std::string("A1\0B", 4)), 400},
    };
}

std::vector<QueryCase> operator+(std::vector<QueryCase> a, const std::vector<QueryCase>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Query kGoodChart = {{"serial", "A1000001"},
                          {"sensors", "2,1"},
                          {"from", kFromText},
                          {"to", kToText},
                          {"width", "1000"}};

TEST(ChartParameters, AGoodQueryGivesTypedValues)
{
    const Parsed<ChartQuery> parsed = parseChartQuery(kGoodChart);
    ASSERT_EQ(refusalOf(parsed), nullptr) << describe(parsed);
    const ChartQuery& q = std::get<ChartQuery>(parsed);
    EXPECT_EQ(q.serial, QStringLiteral("A1000001"));
    EXPECT_EQ(q.sensors, (std::vector<int>{1, 2}));
    EXPECT_EQ(q.period.fromMs, kFrom);
    EXPECT_EQ(q.period.toMs, kTo);
    EXPECT_EQ(q.width, 1000);

    const Parsed<ChartQuery> defaults = parseChartQuery(with(kGoodChart, "width", std::nullopt));
    ASSERT_EQ(refusalOf(defaults), nullptr) << describe(defaults);
    EXPECT_EQ(std::get<ChartQuery>(defaults).width, 1000);
}

TEST(ChartParameters, RefusesWhatIsMissingRepeatedMalformedOrOutOfRange)
{
    expectTable<ChartQuery>(parseChartQuery,
                            periodCases(kGoodChart) + serialCases(kGoodChart)
                                + std::vector<QueryCase>{
                                    {"no serial", with(kGoodChart, "serial", std::nullopt), 400},
                                    {"an empty serial", with(kGoodChart, "serial", ""), 400},
                                    {"no sensors", with(kGoodChart, "sensors", std::nullopt), 400},
                                    {"empty sensors", with(kGoodChart, "sensors", ""), 400},
                                    {"sensors twice", repeated(kGoodChart, "sensors"), 400},
                                    {"a sensor twice", with(kGoodChart, "sensors", "1,1"), 400},
                                    {"sensor 0", with(kGoodChart, "sensors", "0"), 400},
                                    {"sensor 21", with(kGoodChart, "sensors", "21"), 400},
                                    {"sensor 20", with(kGoodChart, "sensors", "20"), 0},
                                    {"a letter", with(kGoodChart, "sensors", "a"), 400},
                                    {"a trailing comma", with(kGoodChart, "sensors", "1,"), 400},
                                    {"a leading comma", with(kGoodChart, "sensors", ",1"), 400},
                                    {"an empty item", with(kGoodChart, "sensors", "1,,2"), 400},
                                    {"a negative sensor", with(kGoodChart, "sensors", "-1"), 400},
                                    {"every sensor",
                                     with(kGoodChart, "sensors",
                                          "20,1,2,3,4,5,6,7,8,9,10,11,12,13,14,"
                                          "15,16,17,18,19"),
                                     0},
                                    {"width 99", with(kGoodChart, "width", "99"), 400},
                                    {"width 100", with(kGoodChart, "width", "100"), 0},
                                    {"width 4000", with(kGoodChart, "width", "4000"), 0},
                                    {"width 4001", with(kGoodChart, "width", "4001"), 400},
                                    {"width not a number", with(kGoodChart, "width", "wide"), 400},
                                    {"width twice", repeated(kGoodChart, "width"), 400},
                                });
}

const Query kGoodEvents = {{"serial", "A1000001"}, {"kind", "sensor"}, {"from", kFromText},
                           {"to", kToText},        {"page", "2"},      {"size", "20"}};

TEST(EventsParameters, AGoodQueryGivesTypedValuesAndDefaults)
{
    const Parsed<EventsQuery> parsed = parseEventsQuery(kGoodEvents);
    ASSERT_EQ(refusalOf(parsed), nullptr) << describe(parsed);
    const EventsQuery& q = std::get<EventsQuery>(parsed);
    EXPECT_EQ(q.serial, QStringLiteral("A1000001"));
    EXPECT_EQ(q.kind, EventKindParam::Sensor);
    EXPECT_EQ(q.period.fromMs, kFrom);
    EXPECT_EQ(q.period.toMs, kTo);
    EXPECT_EQ(q.page, 2);
    EXPECT_EQ(q.size, 20);

    const Query bare = {{"from", kFromText}, {"to", kToText}};
    const Parsed<EventsQuery> defaults = parseEventsQuery(bare);
    ASSERT_EQ(refusalOf(defaults), nullptr) << describe(defaults);
    const EventsQuery& d = std::get<EventsQuery>(defaults);
    EXPECT_TRUE(d.serial.isEmpty()) << "every unit";
    EXPECT_EQ(d.kind, EventKindParam::All);
    EXPECT_EQ(d.page, 1);
    EXPECT_EQ(d.size, 50);

    struct Kind {
        const char* text;
        EventKindParam kind;
    };
    for (const Kind& k :
         {Kind{"all", EventKindParam::All}, Kind{"unit", EventKindParam::Unit},
          Kind{"sensor", EventKindParam::Sensor}, Kind{"mains", EventKindParam::Mains}}) {
        const Parsed<EventsQuery> p = parseEventsQuery(with(kGoodEvents, "kind", k.text));
        ASSERT_EQ(refusalOf(p), nullptr) << k.text << ": " << describe(p);
        EXPECT_EQ(std::get<EventsQuery>(p).kind, k.kind) << k.text;
    }
}

TEST(EventsParameters, RefusesWhatIsRepeatedMalformedOrOutOfRange)
{
    expectTable<EventsQuery>(
        parseEventsQuery,
        periodCases(kGoodEvents) + serialCases(kGoodEvents)
            + std::vector<QueryCase>{
                {"no serial: every unit", with(kGoodEvents, "serial", std::nullopt), 0},
                {"an unknown kind", with(kGoodEvents, "kind", "alarm"), 400},
                {"a kind in capitals", with(kGoodEvents, "kind", "ALL"), 400},
                {"kind twice", repeated(kGoodEvents, "kind"), 400},
                {"page 0", with(kGoodEvents, "page", "0"), 400},
                {"page -1", with(kGoodEvents, "page", "-1"), 400},
                {"page 1", with(kGoodEvents, "page", "1"), 0},
                {"page not a number", with(kGoodEvents, "page", "last"), 400},
                {"page twice", repeated(kGoodEvents, "page"), 400},
                {"size 0", with(kGoodEvents, "size", "0"), 400},
                {"size 500", with(kGoodEvents, "size", "500"), 0},
                {"size 501", with(kGoodEvents, "size", "501"), 400},
            });
}

const Query kGoodRecordsExport = {{"serial", "A1000001"},
                                  {"sensor", "3"},
                                  {"from", kFromText},
                                  {"to", kToText},
                                  {"format", "comma"}};

TEST(RecordsExportParameters, OneSensorOrAllInEitherStyle)
{
    const Parsed<RecordsExportQuery> parsed = parseRecordsExportQuery(kGoodRecordsExport);
    ASSERT_EQ(refusalOf(parsed), nullptr) << describe(parsed);
    const RecordsExportQuery& q = std::get<RecordsExportQuery>(parsed);
    EXPECT_EQ(q.serial, QStringLiteral("A1000001"));
    EXPECT_EQ(q.sensor, 3);
    EXPECT_EQ(q.period.fromMs, kFrom);
    EXPECT_EQ(q.period.toMs, kTo);
    EXPECT_EQ(q.style, CsvStyle::Comma);

    const Parsed<RecordsExportQuery> all = parseRecordsExportQuery(
        with(with(kGoodRecordsExport, "sensor", "all"), "format", std::nullopt));
    ASSERT_EQ(refusalOf(all), nullptr) << describe(all);
    EXPECT_EQ(std::get<RecordsExportQuery>(all).sensor, std::nullopt);
    EXPECT_EQ(std::get<RecordsExportQuery>(all).style, CsvStyle::Semicolon) << "the default";

    const Parsed<RecordsExportQuery> semicolon =
        parseRecordsExportQuery(with(kGoodRecordsExport, "format", "semicolon"));
    ASSERT_EQ(refusalOf(semicolon), nullptr) << describe(semicolon);
    EXPECT_EQ(std::get<RecordsExportQuery>(semicolon).style, CsvStyle::Semicolon);
}

TEST(RecordsExportParameters, RefusesWhatIsMissingRepeatedMalformedOrOutOfRange)
{
    expectTable<RecordsExportQuery>(
        parseRecordsExportQuery,
        periodCases(kGoodRecordsExport) + serialCases(kGoodRecordsExport)
            + std::vector<QueryCase>{
                {"no serial", with(kGoodRecordsExport, "serial", std::nullopt), 400},
                {"no sensor", with(kGoodRecordsExport, "sensor", std::nullopt), 400},
                {"sensor twice", repeated(kGoodRecordsExport, "sensor"), 400},
                {"sensor 0", with(kGoodRecordsExport, "sensor", "0"), 400},
                {"sensor 21", with(kGoodRecordsExport, "sensor", "21"), 400},
                {"sensor a", with(kGoodRecordsExport, "sensor", "a"), 400},
                {"sensor ALL", with(kGoodRecordsExport, "sensor", "ALL"), 400},
                {"sensor list", with(kGoodRecordsExport, "sensor", "1,2"), 400},
                {"an unknown format", with(kGoodRecordsExport, "format", "tab"), 400},
                {"format twice", repeated(kGoodRecordsExport, "format"), 400},
            });
}

const Query kGoodEventsExport = {{"serial", "A1000001"},
                                 {"kind", "unit"},
                                 {"from", kFromText},
                                 {"to", kToText},
                                 {"format", "semicolon"}};

TEST(EventsExportParameters, TakesKindAndStyleAndRefusesTheRest)
{
    const Parsed<EventsExportQuery> parsed = parseEventsExportQuery(kGoodEventsExport);
    ASSERT_EQ(refusalOf(parsed), nullptr) << describe(parsed);
    const EventsExportQuery& q = std::get<EventsExportQuery>(parsed);
    EXPECT_EQ(q.serial, QStringLiteral("A1000001"));
    EXPECT_EQ(q.kind, EventKindParam::Unit);
    EXPECT_EQ(q.style, CsvStyle::Semicolon);
    EXPECT_EQ(q.period.fromMs, kFrom);

    expectTable<EventsExportQuery>(
        parseEventsExportQuery,
        periodCases(kGoodEventsExport) + serialCases(kGoodEventsExport)
            + std::vector<QueryCase>{
                {"no serial: every unit", with(kGoodEventsExport, "serial", std::nullopt), 0},
                {"an unknown kind", with(kGoodEventsExport, "kind", "faults"), 400},
                {"an unknown format", with(kGoodEventsExport, "format", "xlsx"), 400},
                {"format comma", with(kGoodEventsExport, "format", "comma"), 0},
            });
}

const Query kGoodReport = {{"serial", "A1000001"},
                           {"sensor", "all"},
                           {"from", kFromText},
                           {"to", kToText},
                           {"energy", "95.5"}};

TEST(ReportParameters, TakesSensorsEnergyAndStyleAndRefusesTheRest)
{
    const Parsed<ReportQuery> parsed = parseReportQuery(kGoodReport);
    ASSERT_EQ(refusalOf(parsed), nullptr) << describe(parsed);
    const ReportQuery& q = std::get<ReportQuery>(parsed);
    EXPECT_EQ(q.sensor, std::nullopt);
    EXPECT_DOUBLE_EQ(q.activationEnergyKJ, 95.5);
    EXPECT_EQ(q.period.toMs, kTo);

    const Parsed<ReportQuery> defaults =
        parseReportQuery(with(with(kGoodReport, "energy", std::nullopt), "sensor", "4"));
    ASSERT_EQ(refusalOf(defaults), nullptr) << describe(defaults);
    EXPECT_EQ(std::get<ReportQuery>(defaults).sensor, 4);
    EXPECT_DOUBLE_EQ(std::get<ReportQuery>(defaults).activationEnergyKJ, 83.144);

    expectTable<ReportQuery>(
        parseReportQuery,
        periodCases(kGoodReport) + serialCases(kGoodReport)
            + std::vector<QueryCase>{
                {"no sensor: every one", with(kGoodReport, "sensor", std::nullopt), 0},
                {"sensor 21", with(kGoodReport, "sensor", "21"), 400},
                {"energy at its lowest", with(kGoodReport, "energy", "10"), 0},
                {"energy below", with(kGoodReport, "energy", "9.99"), 400},
                {"energy above", with(kGoodReport, "energy", "300.01"), 400},
                {"energy with a comma", with(kGoodReport, "energy", "83,144"), 400},
                {"energy not a number", with(kGoodReport, "energy", "nan"), 400},
                {"energy empty", with(kGoodReport, "energy", ""), 400},
                {"energy twice", repeated(kGoodReport, "energy"), 400},
                {"an unknown format", with(kGoodReport, "format", "xlsx"), 400},
            });
}

TEST(ChangesParameters, AUnitAndAPage)
{
    const Query good = {{"serial", "A1000001"}, {"page", "2"}, {"size", "100"}};
    const Parsed<ChangesQuery> parsed = parseChangesQuery(good);
    ASSERT_EQ(refusalOf(parsed), nullptr) << describe(parsed);
    EXPECT_EQ(std::get<ChangesQuery>(parsed).page, 2);
    EXPECT_EQ(std::get<ChangesQuery>(parsed).size, 100);
    expectTable<ChangesQuery>(
        parseChangesQuery,
        serialCases(good)
            + std::vector<QueryCase>{
                {"no serial", with(good, "serial", std::nullopt), 400},
                {"defaults", with(with(good, "page", std::nullopt), "size", std::nullopt), 0},
                {"page 0", with(good, "page", "0"), 400},
                {"size 101", with(good, "size", "101"), 400},
                {"size twice", repeated(good, "size"), 400},
            });
}

TEST(RequestId, AWholePositiveNumberOrNoSuchRequest)
{
    const Parsed<std::int64_t> good = parseRequestId("17");
    ASSERT_EQ(refusalOf(good), nullptr) << describe(good);
    EXPECT_EQ(std::get<std::int64_t>(good), 17);
    for (const char* text : {"0", "-1", "", "abc", "1a", "1.0", "+1", "99999999999999999999"}) {
        const Parsed<std::int64_t> parsed = parseRequestId(text);
        ASSERT_NE(refusalOf(parsed), nullptr) << '"' << text << '"';
        EXPECT_EQ(refusalOf(parsed)->status, 404) << '"' << text << '"';
    }
}

// ---- POST /api/requests ----

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject withKey(QJsonObject object, const char* key, const QJsonValue& value)
{
    if (value.isUndefined())
        object.remove(QLatin1String(key));
    else
        object.insert(QLatin1String(key), value);
    return object;
}

const QJsonObject kSystemName{
    {"serial", "A1000001"}, {"kind", "system-name"}, {"name", "Ψυκτικός θάλαμος"}};
const QJsonObject kSensorName{
    {"serial", "A1000001"}, {"kind", "sensor-name"}, {"name", "Πόρτα"}, {"number", 3}};
const QJsonObject kMainsName{
    {"serial", "A1000001"}, {"kind", "mains-name"}, {"name", "UPS"}, {"number", 2}};
const QJsonObject kCommand{
    {"serial", "A1000001"}, {"kind", "command"}, {"code", "1234"}, {"digit", 5}};
const QJsonObject kSwitch{
    {"serial", "A1000001"}, {"kind", "switch"}, {"code", "1234"}, {"on", true}};

struct Built {
    const char* what;
    QByteArray body;
    int type;
    QString attributes;
    std::optional<int> sensor;
    std::optional<int> mainsInput;
};

TEST(UnitRequestBody, AGoodBodyBuildsTheQueueRowsTypeAndAttributes)
{
    const QString forty(40, QChar(u'Θ'));
    const std::vector<Built> cases = {
        {"system name", json(kSystemName), 3, QStringLiteral("Ψυκτικός θάλαμος"), {}, {}},
        {"sensor name", json(kSensorName), 4, QStringLiteral("Πόρτα;3"), 3, {}},
        {"sensor 20",
         json(withKey(kSensorName, "number", 20)),
         4,
         QStringLiteral("Πόρτα;20"),
         20,
         {}},
        {"a name of 40 characters", json(withKey(kSystemName, "name", forty)), 3, forty, {}, {}},
        {"mains name", json(kMainsName), 5, QStringLiteral("UPS;2"), {}, 2},
        {"command", json(kCommand), 1, QStringLiteral("1234;5"), {}, {}},
        {"command with a value",
         json(withKey(kCommand, "value", 17)),
         1,
         QStringLiteral("1234;5;17"),
         {},
         {}},
        {"command of digit 0 and value 255",
         json(withKey(withKey(kCommand, "digit", 0), "value", 255)),
         1,
         QStringLiteral("1234;0;255"),
         {},
         {}},
        {"a code of 8",
         json(withKey(kCommand, "code", "12345678")),
         1,
         QStringLiteral("12345678;5"),
         {},
         {}},
        {"switch on", json(kSwitch), 2, QStringLiteral("1234;1"), {}, {}},
        {"switch off", json(withKey(kSwitch, "on", false)), 2, QStringLiteral("1234;0"), {}, {}},
    };
    for (const Built& c : cases) {
        const Parsed<UnitRequest> parsed = parseUnitRequest(c.body);
        ASSERT_EQ(refusalOf(parsed), nullptr) << c.what << ": " << describe(parsed);
        const UnitRequest& r = std::get<UnitRequest>(parsed);
        EXPECT_EQ(r.serial, QStringLiteral("A1000001")) << c.what;
        EXPECT_EQ(r.type, c.type) << c.what;
        EXPECT_EQ(r.attributes, c.attributes) << c.what;
        EXPECT_EQ(r.sensor, c.sensor) << c.what;
        EXPECT_EQ(r.mainsInput, c.mainsInput) << c.what;
    }
}

struct Refused {
    const char* what;
    QByteArray body;
    int status;
};

TEST(UnitRequestBody, RefusesWhatIsNotAWholeGoodRequest)
{
    const QJsonValue absent(QJsonValue::Undefined);
    const std::vector<Refused> cases = {
        {"empty", "", 400},
        {"not JSON", "serial=A1000001&kind=system-name", 400},
        {"truncated JSON", json(kSystemName).chopped(1), 400},
        {"an array", "[{\"serial\":\"A1000001\"}]", 400},
        {"a string", "\"A1000001\"", 400},
        {"null", "null", 400},
        {"no serial", json(withKey(kSystemName, "serial", absent)), 400},
        {"a serial of 17", json(withKey(kSystemName, "serial", "A1000001A10000012")), 400},
        {"a serial with a quote", json(withKey(kSystemName, "serial", "A1'--")), 400},
        {"a serial that is a number", json(withKey(kSystemName, "serial", 1000001)), 400},
        {"no kind", json(withKey(kSystemName, "kind", absent)), 400},
        {"an unknown kind", json(withKey(kSystemName, "kind", "reboot")), 400},
        {"no name", json(withKey(kSystemName, "name", absent)), 400},
        {"a name that is a number", json(withKey(kSystemName, "name", 7)), 400},
        {"a name of 41", json(withKey(kSystemName, "name", QString(41, QChar(u'Θ')))), 400},
        {"a name with ;", json(withKey(kSensorName, "name", "Πόρτα;5")), 400},
        {"a name with a line feed", json(withKey(kSystemName, "name", "Α\nΒ")), 400},
        {"a name with a tab", json(withKey(kMainsName, "name", "Α\tΒ")), 400},
        {"a name with a bell", json(withKey(kSystemName, "name", QStringLiteral("Α\u0007"))), 400},
        {"a name with DEL", json(withKey(kSystemName, "name", QStringLiteral("Α\u007f"))), 400},
        {"a name with a C1 control", json(withKey(kSystemName, "name", QStringLiteral("Α\u0085"))),
         400},
        {"sensor without a number", json(withKey(kSensorName, "number", absent)), 400},
        {"sensor 0", json(withKey(kSensorName, "number", 0)), 400},
        {"sensor 21", json(withKey(kSensorName, "number", 21)), 400},
        {"sensor 2.5", json(withKey(kSensorName, "number", 2.5)), 400},
        {"sensor as text", json(withKey(kSensorName, "number", "3")), 400},
        {"mains input 5", json(withKey(kMainsName, "number", 5)), 400},
        {"mains input 0", json(withKey(kMainsName, "number", 0)), 400},
        {"no code", json(withKey(kCommand, "code", absent)), 400},
        {"an empty code", json(withKey(kCommand, "code", "")), 400},
        {"a code of 9", json(withKey(kCommand, "code", "123456789")), 400},
        {"a code with ;", json(withKey(kSwitch, "code", "12;4")), 400},
        {"a code with a control", json(withKey(kSwitch, "code", "12\r4")), 400},
        {"a code that is a number", json(withKey(kCommand, "code", 1234)), 400},
        {"no digit", json(withKey(kCommand, "digit", absent)), 400},
        {"digit 10", json(withKey(kCommand, "digit", 10)), 400},
        {"digit -1", json(withKey(kCommand, "digit", -1)), 400},
        {"digit as text", json(withKey(kCommand, "digit", "5")), 400},
        {"a digit beyond any integer",
         "{\"serial\":\"A1000001\",\"kind\":\"command\","
         "\"code\":\"1234\",\"digit\":1e300}",
         400},
        {"value 256", json(withKey(kCommand, "value", 256)), 400},
        {"value -1", json(withKey(kCommand, "value", -1)), 400},
        {"value null", json(withKey(kCommand, "value", QJsonValue::Null)), 400},
        {"switch without on", json(withKey(kSwitch, "on", absent)), 400},
        {"switch on 1", json(withKey(kSwitch, "on", 1)), 400},
        {"switch on as text", json(withKey(kSwitch, "on", "true")), 400},
        {"switch without a code", json(withKey(kSwitch, "code", absent)), 400},
    };
    for (const Refused& c : cases) {
        const Parsed<UnitRequest> parsed = parseUnitRequest(c.body);
        const Refusal* refusal = refusalOf(parsed);
        ASSERT_NE(refusal, nullptr) << c.what << ": accepted";
        EXPECT_EQ(refusal->status, c.status) << c.what;
        EXPECT_FALSE(refusal->message.isEmpty()) << c.what;
    }
}

TEST(UnitRequestBody, ABodyOverTheLimitIsTooLargeWhateverItHolds)
{
    // Blanks are JSON too: the limit is in bytes, not in what they mean.
    QByteArray atLimit = json(kSystemName);
    atLimit.append(QByteArray(kLongestBody - atLimit.size(), ' '));
    ASSERT_EQ(atLimit.size(), kLongestBody);
    EXPECT_EQ(refusalOf(parseUnitRequest(atLimit)), nullptr);

    const Parsed<UnitRequest> over = parseUnitRequest(atLimit + ' ');
    ASSERT_NE(refusalOf(over), nullptr);
    EXPECT_EQ(refusalOf(over)->status, 413);
    const Parsed<UnitRequest> junk = parseUnitRequest(QByteArray(kLongestBody + 1, '['));
    ASSERT_NE(refusalOf(junk), nullptr);
    EXPECT_EQ(refusalOf(junk)->status, 413);
}

} // namespace
} // namespace web
