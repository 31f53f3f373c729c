#include "web/params.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <algorithm>
#include <charconv>

namespace web {

namespace {

constexpr int kLongestName = 40;
constexpr int kLongestCode = 8;
constexpr int kLongestSerial = 16;

Refusal bad(const QString& message)
{
    return {400, message};
}

// The one value of a parameter; nullopt when absent. A parameter given twice is
// refused: which of the two was meant cannot be known.
std::variant<std::optional<std::string>, Refusal> single(const Query& query, const char* name)
{
    const auto [first, last] = query.equal_range(name);
    if (first == last)
        return std::optional<std::string>{};
    if (std::next(first) != last)
        return bad(QStringLiteral("Η παράμετρος «%1» δόθηκε περισσότερες από μία φορές.")
                       .arg(QLatin1String(name)));
    return std::optional<std::string>{first->second};
}

std::optional<std::int64_t> wholeNumber(const std::string& text)
{
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    if (text.empty() || text.size() > 19)
        return std::nullopt;
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

// An integer parameter within [low, high]; `fallback` when absent (nullopt: required).
std::variant<std::int64_t, Refusal> integer(const Query& query, const char* name, std::int64_t low,
                                            std::int64_t high, std::optional<std::int64_t> fallback)
{
    auto value = single(query, name);
    if (auto* refusal = std::get_if<Refusal>(&value))
        return *refusal;
    const auto& text = std::get<std::optional<std::string>>(value);
    if (!text) {
        if (fallback)
            return *fallback;
        return bad(QStringLiteral("Λείπει η παράμετρος «%1».").arg(QLatin1String(name)));
    }
    const auto number = wholeNumber(*text);
    if (!number || *number < low || *number > high)
        return bad(QStringLiteral("Η παράμετρος «%1» πρέπει να είναι ακέραιος από %2 έως %3.")
                       .arg(QLatin1String(name))
                       .arg(low)
                       .arg(high));
    return *number;
}

std::int64_t yearStartMs(int year)
{
    return QDateTime(QDate(year, 1, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
}

std::variant<Period, Refusal> period(const Query& query)
{
    const std::int64_t earliest = yearStartMs(kFirstYear);
    const std::int64_t latest = yearStartMs(kLastYear + 1) - 1;
    auto from = integer(query, "from", earliest, latest, std::nullopt);
    if (auto* refusal = std::get_if<Refusal>(&from))
        return *refusal;
    auto to = integer(query, "to", earliest, latest, std::nullopt);
    if (auto* refusal = std::get_if<Refusal>(&to))
        return *refusal;
    const Period p{std::get<std::int64_t>(from), std::get<std::int64_t>(to)};
    if (p.fromMs >= p.toMs)
        return bad(QStringLiteral("Η αρχή της περιόδου πρέπει να είναι πριν από το τέλος της."));
    if (p.toMs - p.fromMs > kLongestPeriodMs)
        return bad(QStringLiteral("Η περίοδος δεν μπορεί να υπερβαίνει τις 400 ημέρες."));
    return p;
}

std::variant<QString, Refusal> serial(const Query& query, bool required)
{
    auto value = single(query, "serial");
    if (auto* refusal = std::get_if<Refusal>(&value))
        return *refusal;
    const auto& text = std::get<std::optional<std::string>>(value);
    if (!text || text->empty()) {
        if (!required)
            return QString();
        return bad(QStringLiteral("Λείπει ο σειριακός αριθμός της μονάδας («serial»)."));
    }
    const QString s = QString::fromStdString(*text);
    if (!isSerialNumber(s))
        return bad(QStringLiteral("Μη έγκυρος σειριακός αριθμός μονάδας."));
    return s;
}

std::variant<EventKindParam, Refusal> kind(const Query& query)
{
    auto value = single(query, "kind");
    if (auto* refusal = std::get_if<Refusal>(&value))
        return *refusal;
    const auto& text = std::get<std::optional<std::string>>(value);
    if (!text || *text == "all")
        return EventKindParam::All;
    if (*text == "unit")
        return EventKindParam::Unit;
    if (*text == "sensor")
        return EventKindParam::Sensor;
    if (*text == "mains")
        return EventKindParam::Mains;
    return bad(QStringLiteral("Το είδος συμβάντων πρέπει να είναι all, unit, sensor ή mains."));
}

std::variant<CsvStyle, Refusal> style(const Query& query)
{
    auto value = single(query, "format");
    if (auto* refusal = std::get_if<Refusal>(&value))
        return *refusal;
    const auto& text = std::get<std::optional<std::string>>(value);
    if (!text || *text == "semicolon")
        return CsvStyle::Semicolon;
    if (*text == "comma")
        return CsvStyle::Comma;
    return bad(QStringLiteral("Η μορφή CSV πρέπει να είναι comma ή semicolon."));
}

std::variant<std::vector<int>, Refusal> sensorList(const Query& query)
{
    auto value = single(query, "sensors");
    if (auto* refusal = std::get_if<Refusal>(&value))
        return *refusal;
    const auto& text = std::get<std::optional<std::string>>(value);
    if (!text || text->empty())
        return bad(QStringLiteral("Λείπουν οι αισθητήρες («sensors»)."));
    std::vector<int> sensors;
    std::size_t start = 0;
    while (start <= text->size()) {
        const std::size_t comma = std::min(text->find(',', start), text->size());
        const auto number = wholeNumber(text->substr(start, comma - start));
        if (!number || *number < 1 || *number > kMaxSensor)
            return bad(QStringLiteral("Οι αισθητήρες δίνονται ως αριθμοί 1 έως 20 με κόμμα."));
        if (std::find(sensors.begin(), sensors.end(), *number) != sensors.end())
            return bad(QStringLiteral("Ο αισθητήρας %1 δόθηκε δύο φορές.").arg(*number));
        sensors.push_back(static_cast<int>(*number));
        start = comma + 1;
    }
    std::sort(sensors.begin(), sensors.end());
    return sensors;
}

// Unwraps a parsed part into `out`, or returns its refusal from the enclosing parser.
#define TAKE(out, expr)                                                                            \
    do {                                                                                           \
        auto taken_ = (expr);                                                                      \
        if (auto* refusal_ = std::get_if<Refusal>(&taken_))                                        \
            return *refusal_;                                                                      \
        out = std::move(std::get<0>(taken_));                                                      \
    } while (false)

} // namespace

bool isSerialNumber(const QString& text)
{
    if (text.isEmpty() || text.size() > kLongestSerial)
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')
               || c == u'-' || c == u'_';
    });
}

Parsed<ChartQuery> parseChartQuery(const Query& query)
{
    ChartQuery q;
    TAKE(q.serial, serial(query, true));
    TAKE(q.sensors, sensorList(query));
    TAKE(q.period, period(query));
    std::int64_t width = 0;
    TAKE(width, integer(query, "width", 100, 4000, 1000));
    q.width = static_cast<int>(width);
    return q;
}

Parsed<EventsQuery> parseEventsQuery(const Query& query)
{
    EventsQuery q;
    TAKE(q.serial, serial(query, false));
    TAKE(q.kind, kind(query));
    TAKE(q.period, period(query));
    std::int64_t number = 0;
    TAKE(number, integer(query, "page", 1, 1'000'000, 1));
    q.page = static_cast<int>(number);
    TAKE(number, integer(query, "size", 1, 500, 50));
    q.size = static_cast<int>(number);
    return q;
}

Parsed<RecordsExportQuery> parseRecordsExportQuery(const Query& query)
{
    RecordsExportQuery q;
    TAKE(q.serial, serial(query, true));
    std::optional<std::string> sensor;
    TAKE(sensor, single(query, "sensor"));
    if (!sensor)
        return bad(QStringLiteral("Λείπει ο αισθητήρας («sensor»: αριθμός ή all)."));
    if (*sensor != "all") {
        std::int64_t number = 0;
        TAKE(number, integer(query, "sensor", 1, kMaxSensor, std::nullopt));
        q.sensor = static_cast<int>(number);
    }
    TAKE(q.period, period(query));
    TAKE(q.style, style(query));
    return q;
}

Parsed<ChangesQuery> parseChangesQuery(const Query& query)
{
    ChangesQuery q;
    TAKE(q.serial, serial(query, true));
    std::int64_t number = 0;
    TAKE(number, integer(query, "page", 1, 1'000'000, 1));
    q.page = static_cast<int>(number);
    TAKE(number, integer(query, "size", 1, 100, 20));
    q.size = static_cast<int>(number);
    return q;
}

Parsed<ReportQuery> parseReportQuery(const Query& query)
{
    ReportQuery q;
    TAKE(q.serial, serial(query, true));
    std::optional<std::string> sensor;
    TAKE(sensor, single(query, "sensor"));
    if (sensor && *sensor != "all") {
        std::int64_t number = 0;
        TAKE(number, integer(query, "sensor", 1, kMaxSensor, std::nullopt));
        q.sensor = static_cast<int>(number);
    }
    TAKE(q.period, period(query));
    std::optional<std::string> energy;
    TAKE(energy, single(query, "energy"));
    if (energy) {
        double value = 0;
        const char* end = energy->data() + energy->size();
        const auto [ptr, ec] = std::from_chars(energy->data(), end, value);
        if (energy->empty() || energy->size() > 12 || ec != std::errc() || ptr != end
            || !(value >= 10 && value <= 300))
            return bad(QStringLiteral(
                "Η ενέργεια ενεργοποίησης («energy») πρέπει να είναι από 10 έως 300 kJ/mol."));
        q.activationEnergyKJ = value;
    }
    TAKE(q.style, style(query));
    return q;
}

Parsed<EventsExportQuery> parseEventsExportQuery(const Query& query)
{
    EventsExportQuery q;
    TAKE(q.serial, serial(query, false));
    TAKE(q.kind, kind(query));
    TAKE(q.period, period(query));
    TAKE(q.style, style(query));
    return q;
}

namespace {

bool hasControlCharacter(const QString& text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

std::variant<QString, Refusal> name(const QJsonObject& body)
{
    const QJsonValue value = body.value(QLatin1String("name"));
    if (!value.isString())
        return bad(QStringLiteral("Λείπει το νέο όνομα."));
    const QString text = value.toString();
    if (text.size() > kLongestName || hasControlCharacter(text) || text.contains(u';'))
        return bad(QStringLiteral("Το όνομα έχει έως 40 χαρακτήρες, χωρίς «;»."));
    return text;
}

std::variant<int, Refusal> number(const QJsonObject& body, const char* key, int low, int high,
                                  const QString& message)
{
    const QJsonValue value = body.value(QLatin1String(key));
    const double n = value.toDouble(-1);
    // The range first: a number beyond int (1e300) must not reach the cast.
    if (!value.isDouble() || n < low || n > high || n != static_cast<int>(n))
        return bad(message);
    return static_cast<int>(n);
}

std::variant<QString, Refusal> code(const QJsonObject& body)
{
    const QJsonValue value = body.value(QLatin1String("code"));
    const QString text = value.toString();
    if (!value.isString() || text.isEmpty() || text.size() > kLongestCode
        || hasControlCharacter(text) || text.contains(u';'))
        return bad(QStringLiteral("Ο κωδικός ασφαλείας έχει 1 έως 8 χαρακτήρες, χωρίς «;»."));
    return text;
}

} // namespace

Parsed<UnitRequest> parseUnitRequest(const QByteArray& body)
{
    if (body.size() > kLongestBody)
        return Refusal{413, QStringLiteral("Το αίτημα είναι πολύ μεγάλο.")};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return bad(QStringLiteral("Το αίτημα δεν είναι έγκυρο JSON αντικείμενο."));
    const QJsonObject object = document.object();
    UnitRequest request;
    request.serial = object.value(QLatin1String("serial")).toString();
    if (!isSerialNumber(request.serial))
        return bad(QStringLiteral("Μη έγκυρος σειριακός αριθμός μονάδας."));
    const QString kindText = object.value(QLatin1String("kind")).toString();
    QString text;
    int n = 0;
    if (kindText == QLatin1String("system-name")) {
        TAKE(text, name(object));
        request.type = 3;
        request.attributes = text;
    } else if (kindText == QLatin1String("sensor-name")) {
        TAKE(text, name(object));
        TAKE(n, number(object, "number", 1, kMaxSensor,
                       QStringLiteral("Ο αριθμός αισθητήρα είναι από 1 έως 20.")));
        request.type = 4;
        request.attributes = text + u';' + QString::number(n);
        request.sensor = n;
    } else if (kindText == QLatin1String("mains-name")) {
        TAKE(text, name(object));
        TAKE(n, number(object, "number", 1, 4,
                       QStringLiteral("Ο αριθμός εισόδου τάσης είναι από 1 έως 4.")));
        request.type = 5;
        request.attributes = text + u';' + QString::number(n);
        request.mainsInput = n;
    } else if (kindText == QLatin1String("command")) {
        TAKE(text, code(object));
        TAKE(n, number(object, "digit", 0, 9, QStringLiteral("Το ψηφίο είναι από 0 έως 9.")));
        request.type = 1;
        request.attributes = text + u';' + QString::number(n);
        if (object.contains(QLatin1String("value"))) {
            int value = 0;
            TAKE(value,
                 number(object, "value", 0, 255, QStringLiteral("Η τιμή είναι από 0 έως 255.")));
            request.attributes += u';' + QString::number(value);
        }
    } else if (kindText == QLatin1String("switch")) {
        TAKE(text, code(object));
        const QJsonValue on = object.value(QLatin1String("on"));
        if (!on.isBool())
            return bad(QStringLiteral("Λείπει η επιλογή ενεργοποίησης («on»)."));
        request.type = 2;
        request.attributes = text + (on.toBool() ? QStringLiteral(";1") : QStringLiteral(";0"));
    } else {
        return bad(QStringLiteral("Άγνωστο είδος αιτήματος."));
    }
    return request;
}

Parsed<std::int64_t> parseRequestId(const std::string& text)
{
    const auto id = wholeNumber(text);
    if (!id || *id < 1)
        return Refusal{404, QStringLiteral("Δεν υπάρχει τέτοιο αίτημα.")};
    return *id;
}

} // namespace web
