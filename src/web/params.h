#pragma once
// The parameters of the browser terminal's requests, checked before anything reads
// the database: every value a page, a bookmark or a hostile client may send is either
// taken as a typed value or refused with a status and a message for a person.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace web {

// A query string's parameters as the HTTP layer splits and decodes them.
using Query = std::multimap<std::string, std::string>;

struct Refusal {
    int status = 400;
    QString message;
};

template <typename T> using Parsed = std::variant<T, Refusal>;

// [fromMs, toMs] in UTC milliseconds.
struct Period {
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
};

// The longest period one answer covers, and the years a period may touch.
inline constexpr std::int64_t kLongestPeriodMs = 400LL * 86'400'000;
inline constexpr int kFirstYear = 2000;
inline constexpr int kLastYear = 2099;
inline constexpr int kMaxSensor = 20;

enum class CsvStyle {
    Comma,     // "," between fields, decimal point
    Semicolon, // ";" between fields, decimal comma: what a Greek spreadsheet expects
};

enum class EventKindParam { All, Unit, Sensor, Mains };

struct ChartQuery {
    QString serial;
    std::vector<int> sensors; // ascending, no repeats
    Period period;
    int width = 1000;
};

struct EventsQuery {
    QString serial; // empty: every unit
    EventKindParam kind = EventKindParam::All;
    Period period;
    int page = 1;
    int size = 50;
};

struct RecordsExportQuery {
    QString serial;
    std::optional<int> sensor; // nullopt: every sensor of the unit side by side
    Period period;
    CsvStyle style = CsvStyle::Semicolon;
};

struct EventsExportQuery {
    QString serial;
    EventKindParam kind = EventKindParam::All;
    Period period;
    CsvStyle style = CsvStyle::Semicolon;
};

// An inspection report: one sensor or every sensor of a unit, over a period.
inline constexpr double kDefaultActivationEnergyKJ = 83.144; // kJ/mol
struct ReportQuery {
    QString serial;
    std::optional<int> sensor; // nullopt: every sensor of the unit in use
    Period period;
    double activationEnergyKJ = kDefaultActivationEnergyKJ; // for the mean kinetic temperature
    CsvStyle style = CsvStyle::Semicolon;
};

// A page of a unit's history of changes, newest first.
struct ChangesQuery {
    QString serial;
    int page = 1;
    int size = 20;
};

[[nodiscard]] Parsed<ChartQuery> parseChartQuery(const Query& query);
[[nodiscard]] Parsed<EventsQuery> parseEventsQuery(const Query& query);
[[nodiscard]] Parsed<RecordsExportQuery> parseRecordsExportQuery(const Query& query);
[[nodiscard]] Parsed<EventsExportQuery> parseEventsExportQuery(const Query& query);
// `page` from 1, `size` 1..100 (default 20).
[[nodiscard]] Parsed<ChangesQuery> parseChangesQuery(const Query& query);
// `energy` in kJ/mol, 10 to 300 (a decimal point), default 83.144.
[[nodiscard]] Parsed<ReportQuery> parseReportQuery(const Query& query);

// A request to a unit as the terminals' queue takes it: its type and attributes.
struct UnitRequest {
    QString serial;
    int type = 0;
    QString attributes; // may hold a security code: never logged
    // The sensor or mains input it names, to check that it exists.
    std::optional<int> sensor;
    std::optional<int> mainsInput;
};

inline constexpr int kLongestBody = 4096;

// The JSON body of POST /api/requests.
[[nodiscard]] Parsed<UnitRequest> parseUnitRequest(const QByteArray& body);

// A request id of a path ("/api/requests/17").
[[nodiscard]] Parsed<std::int64_t> parseRequestId(const std::string& text);

// A serial number as units have them: 1..16 letters, digits, "-" or "_".
[[nodiscard]] bool isSerialNumber(const QString& text);

} // namespace web
