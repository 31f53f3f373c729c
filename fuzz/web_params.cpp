// The browser terminal's parameters as any query string or request body: each parser
// either refuses with a 4xx status and a message, or gives values inside their bounds.

#include "web/params.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <httplib.h>

#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <string>
#include <variant>

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// For a refusal, requires a 4xx status and a non-empty message, then returns null. Otherwise it
// returns a pointer into parsed, which stays valid only while parsed does: here, within the if
// statement that declares it.
template <typename T> const T* accepted(const web::Parsed<T>& parsed)
{
    if (const auto* refusal = std::get_if<web::Refusal>(&parsed)) {
        require(refusal->status >= 400 && refusal->status < 500);
        require(!refusal->message.isEmpty());
        return nullptr;
    }
    return &std::get<T>(parsed);
}

// The period must have fromMs strictly before toMs and last no longer than kLongestPeriodMs.
void checkPeriod(const web::Period& p)
{
    require(p.fromMs < p.toMs);
    require(p.toMs - p.fromMs <= web::kLongestPeriodMs);
}

// An empty serial passes only when none is required. Any other serial must satisfy isSerialNumber.
void checkSerial(const QString& serial, bool required)
{
    require(serial.isEmpty() ? !required : web::isSerialNumber(serial));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const int which = in.ConsumeIntegralInRange(0, 7);
    const std::string text = in.ConsumeRemainingBytesAsString();
    httplib::Params params;
    // The same text is parsed as a query string for the query parsers and used raw as the body in
    // case 4 and as the id in the default case.
    httplib::detail::parse_query_text(text, params);
    const web::Query query(params.begin(), params.end());
    switch (which) {
    case 0:
        if (const auto parsed = web::parseChartQuery(query); const auto* q = accepted(parsed)) {
            checkSerial(q->serial, true);
            checkPeriod(q->period);
            require(q->width >= 100 && q->width <= 4000);
            require(!q->sensors.empty() && std::is_sorted(q->sensors.begin(), q->sensors.end()));
            require(q->sensors.front() >= 1 && q->sensors.back() <= web::kMaxSensor);
            require(std::adjacent_find(q->sensors.begin(), q->sensors.end()) == q->sensors.end());
        }
        break;
    case 1:
        if (const auto parsed = web::parseEventsQuery(query); const auto* q = accepted(parsed)) {
            checkSerial(q->serial, false);
            checkPeriod(q->period);
            require(q->page >= 1 && q->size >= 1 && q->size <= 500);
        }
        break;
    case 2:
        if (const auto parsed = web::parseRecordsExportQuery(query);
            const auto* q = accepted(parsed)) {
            checkSerial(q->serial, true);
            checkPeriod(q->period);
            require(!q->sensor || (*q->sensor >= 1 && *q->sensor <= web::kMaxSensor));
        }
        break;
    case 3:
        if (const auto parsed = web::parseEventsExportQuery(query);
            const auto* q = accepted(parsed)) {
            checkSerial(q->serial, false);
            checkPeriod(q->period);
        }
        break;
    case 4:
        // The unit request is parsed from the raw text as a body, not from the parsed query.
        if (const auto parsed = web::parseUnitRequest(QByteArray::fromStdString(text));
            const auto* r = accepted(parsed)) {
            checkSerial(r->serial, true);
            require(r->type >= 1 && r->type <= 5);
            // What goes into the queue row: the name or the code, then numbers only.
            const QStringList fields = r->attributes.split(u';');
            // Type 3 yields a single field with no semicolon. Every other type yields two or three
            // fields; "x;1;2" has three.
            require(r->type == 3 ? fields.size() == 1 : fields.size() >= 2 && fields.size() <= 3);
            // The attributes contain no character in Qt's Other_Control category, such as a
            // newline.
            require(std::none_of(r->attributes.begin(), r->attributes.end(),
                                 [](QChar c) { return c.category() == QChar::Other_Control; }));
        }
        break;
    case 5:
        if (const auto parsed = web::parseReportQuery(query); const auto* q = accepted(parsed)) {
            checkSerial(q->serial, true);
            checkPeriod(q->period);
            require(!q->sensor || (*q->sensor >= 1 && *q->sensor <= web::kMaxSensor));
            // The activation energy must lie between 10 and 300.
            require(q->activationEnergyKJ >= 10 && q->activationEnergyKJ <= 300);
        }
        break;
    case 6:
        if (const auto parsed = web::parseChangesQuery(query); const auto* q = accepted(parsed)) {
            checkSerial(q->serial, true);
            // Changes pages start at 1, with a size from 1 to 100.
            require(q->page >= 1 && q->size >= 1 && q->size <= 100);
        }
        break;
    default:
        // A request id that is accepted must be at least 1.
        if (const auto parsed = web::parseRequestId(text); const auto* id = accepted(parsed))
            require(*id >= 1);
        break;
    }
    return 0;
}
