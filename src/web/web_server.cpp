#include "web/web_server.h"

#include "store/history.h"
#include "store/systems.h"
#include "store/terminal_queues.h"
#include "store/terminal_view.h"
#include "web/assets.h"
#include "web/csv.h"
#include "web/decimate.h"
#include "web/live_feed.h"
#include "web/liveness.h"
#include "web/params.h"
#include "web/read_pool.h"
#include "web/texts.h"
#include "web/views.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <algorithm>
#include <atomic>

namespace web {

namespace {

Q_LOGGING_CATEGORY(lcWeb, "veltrano.web")

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::int64_t kChartReadMs = 31 * kDayMs;
constexpr std::size_t kChunk = 64 * 1024;
constexpr int kThreads = 32; // each live page holds one while it waits for changes
constexpr auto kKeepAlive = std::chrono::seconds(15);

// Raised inside a handler: answered with its status and message as JSON.
struct Answer {
    int status;
    QString message;
};

void sendJson(httplib::Response& res, const QJsonObject& body, int status = 200)
{
    res.status = status;
    res.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                    "application/json; charset=utf-8");
}

void sendError(httplib::Response& res, int status, const QString& message)
{
    sendJson(res, {{QStringLiteral("error"), message}}, status);
}

// The query's parameters, or an Answer thrown with the parser's refusal.
template <typename T> T take(Parsed<T> parsed)
{
    if (auto* refusal = std::get_if<Refusal>(&parsed))
        throw Answer{refusal->status, refusal->message};
    return std::move(std::get<T>(parsed));
}

Query queryOf(const httplib::Request& req)
{
    return Query(req.params.begin(), req.params.end());
}

// A stored wall-clock time for a bound of a period: the wall clock is what the table
// holds.
QDateTime wallClock(std::int64_t wall)
{
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(wall, QTimeZone::utc());
    return QDateTime(utc.date(), utc.time());
}

// The wall-clock times that may hold instants of [from, to]: an hour more on each
// side covers the repeated hour of an autumn change.
store::LocalPeriod wallPeriod(const SiteZone& site, const Period& p, std::int64_t margin)
{
    const std::int64_t from = p.fromMs + std::int64_t{site.offsetAt(p.fromMs)} * 1000 - margin;
    const std::int64_t to = p.toMs + std::int64_t{site.offsetAt(p.toMs)} * 1000 + margin;
    return {wallClock(from), wallClock(to)};
}

std::int64_t utcOfWallClock(const SiteZone& site, const QDateTime& t)
{
    const std::int64_t wall = wallMs(t);
    return WallClockMap(site, wall - kDayMs, wall + kDayMs).instants(wall).earlier;
}

// Whether an entry of a unit's list of mains events falls in the period; a counter
// entry has no time and is always listed.
bool inPeriod(const SiteZone& site, const store::MainsEventRow& e, const Period& p)
{
    if (!e.at.isValid())
        return true;
    const std::int64_t at = utcOfWallClock(site, e.at);
    return at >= p.fromMs && at <= p.toMs;
}

const store::UnitView& findUnit(const std::vector<store::UnitView>& units, const QString& serial)
{
    for (const store::UnitView& u : units)
        if (u.serial == serial)
            return u;
    throw Answer{404,
                 QStringLiteral("Δεν υπάρχει μονάδα σε χρήση με σειριακό αριθμό %1.").arg(serial)};
}

const store::SensorView& findSensor(const store::UnitView& unit, int number)
{
    for (const store::SensorView& s : unit.sensors)
        if (s.number == number && s.used)
            return s;
    throw Answer{
        404,
        QStringLiteral("Η μονάδα %1 δεν έχει αισθητήρα %2 σε χρήση.").arg(unit.serial).arg(number)};
}

QString sensorLabel(const store::SensorView& s)
{
    return s.name.isEmpty() ? QStringLiteral("Αισθητήρας %1").arg(s.number) : s.name;
}

QString unitLabel(const store::UnitView& u)
{
    return u.name.isEmpty() ? u.serial : u.name;
}

// Buffered writes to a streamed answer; false once the browser has gone.
class ChunkWriter {
  public:
    explicit ChunkWriter(httplib::DataSink& sink) : sink_(sink) { buffer_.reserve(2 * kChunk); }
    bool write(const QByteArray& bytes)
    {
        buffer_.append(bytes);
        return buffer_.size() < qsizetype(kChunk) || flush();
    }
    bool flush()
    {
        if (!buffer_.isEmpty() && !sink_.write(buffer_.constData(), buffer_.size()))
            return false;
        buffer_.resize(0); // keeps the memory for the next chunk, unlike clear()
        return true;
    }

  private:
    httplib::DataSink& sink_;
    QByteArray buffer_;
};

QByteArray fileName(const QString& stem, const Period& p, const SiteZone& site)
{
    const auto day = [&](std::int64_t ms) {
        return site.wallClockAt(ms).toString(QStringLiteral("yyyyMMdd-HHmm"));
    };
    return QStringLiteral("%1_%2_%3.csv").arg(stem, day(p.fromMs), day(p.toMs)).toUtf8();
}

QJsonObject eventJson(const store::EventLogRow& e, const std::vector<store::UnitView>& units,
                      const SiteZone& site)
{
    QString unitName = e.serial;
    QString sourceName = QStringLiteral("Μονάδα");
    const bool unitEvent = e.source == 21;
    for (const store::UnitView& u : units) {
        if (u.serial != e.serial)
            continue;
        unitName = unitLabel(u);
        for (const store::SensorView& s : u.sensors)
            if (!unitEvent && s.number == e.source)
                sourceName = sensorLabel(s);
    }
    if (!unitEvent && sourceName == QLatin1String("Μονάδα"))
        sourceName = QStringLiteral("Αισθητήρας %1").arg(e.source);
    const QJsonValue null(QJsonValue::Null);
    return {
        {QStringLiteral("serial"), e.serial},
        {QStringLiteral("unitName"), unitName},
        {QStringLiteral("time"), isoOfWallClock(site, e.at)},
        {QStringLiteral("kind"), unitEvent ? QStringLiteral("unit") : QStringLiteral("sensor")},
        {QStringLiteral("source"), e.source},
        {QStringLiteral("sourceName"), sourceName},
        {QStringLiteral("text"),
         unitEvent ? text::unitEvent(e.condition) : text::sensorEvent(e.sensorType, e.condition)},
        {QStringLiteral("value"),
         unitEvent ? null : QJsonValue(QString::number(e.value, 'g', 7).toDouble())},
        {QStringLiteral("unit"), unitEvent ? QString() : text::sensorUnit(e.sensorType)},
    };
}

QJsonObject mainsEventJson(const store::MainsEventRow& e, const store::UnitView& unit,
                           const SiteZone& site)
{
    return {
        {QStringLiteral("serial"), e.serial},
        {QStringLiteral("unitName"), unitLabel(unit)},
        {QStringLiteral("time"), isoOfWallClock(site, e.at)},
        {QStringLiteral("kind"), QStringLiteral("mains")},
        {QStringLiteral("source"), e.number},
        {QStringLiteral("sourceName"), QStringLiteral("Τάση")},
        {QStringLiteral("text"), text::mainsEvent(e.powerCondition)},
        {QStringLiteral("value"), QJsonValue(QJsonValue::Null)},
        {QStringLiteral("unit"), QString()},
    };
}

store::EventKind storeKind(EventKindParam kind)
{
    switch (kind) {
    case EventKindParam::Unit:
        return store::EventKind::Unit;
    case EventKindParam::Sensor:
        return store::EventKind::Sensor;
    default:
        return store::EventKind::All;
    }
}

} // namespace

struct WebServer::Impl {
    Impl(const WebConfig& c, SiteZone s)
        : config(c), site(std::move(s)), pool(c.database, c.connections)
    {
    }

    void routes();
    void guard();
    void overview(httplib::Response& res);
    void live(httplib::Response& res);
    void chart(const httplib::Request& req, httplib::Response& res);
    void events(const httplib::Request& req, httplib::Response& res);
    void exportRecords(const httplib::Request& req, httplib::Response& res);
    void exportEvents(const httplib::Request& req, httplib::Response& res);
    void queue(const httplib::Request& req, httplib::Response& res);
    void requestState(const httplib::Request& req, httplib::Response& res);
    std::vector<store::UnitView> units();
    // The watch sees every commit of another connection, this program's own pings
    // among them: the pages are told only when what the overview shows has changed.
    void overviewMayHaveChanged();
    bool allowedHost(const std::string& host) const;
    void streamRecords(const RecordsExportQuery& q, const store::UnitView& unit,
                       const std::vector<store::SensorView>& sensors, httplib::DataSink& sink);
    void streamEvents(const EventsExportQuery& q, httplib::DataSink& sink);

    // Runs a handler: Answer and database errors become JSON errors, never a crash.
    template <typename F> void handle(httplib::Response& res, F&& f)
    {
        try {
            f();
        } catch (const Answer& a) {
            sendError(res, a.status, a.message);
        } catch (const store::StoreError& e) {
            qCWarning(lcWeb).noquote() << "database:" << e.what();
            sendError(res, 503,
                      QStringLiteral("Η βάση δεδομένων δεν είναι διαθέσιμη αυτή τη στιγμή."));
        }
    }

    WebConfig config;
    SiteZone site;
    ReadPool pool;
    LiveFeed feed;
    std::unique_ptr<Liveness> liveness;
    std::unique_ptr<store::ChangeWatch> watch;
    httplib::Server http;
    int boundPort = 0;
    std::atomic<bool> stopping{false};
    QByteArray shownDigest; // of the units as the overview last showed them (watch thread)
};

void WebServer::Impl::overviewMayHaveChanged()
{
    try {
        const QByteArray shown =
            QJsonDocument(
                overviewJson(units(), site, {}, 0).value(QLatin1String("units")).toArray())
                .toJson(QJsonDocument::Compact);
        const QByteArray digest = QCryptographicHash::hash(shown, QCryptographicHash::Sha256);
        if (digest == shownDigest)
            return;
        shownDigest = digest;
    } catch (const store::StoreError& e) {
        qCDebug(lcWeb) << "overview after a change:" << e.what();
    }
    feed.changed();
}

std::vector<store::UnitView> WebServer::Impl::units()
{
    std::vector<store::UnitView> list;
    pool.with([&](store::Database& db) { list = store::unitsView(db); });
    return list;
}

bool WebServer::Impl::allowedHost(const std::string& host) const
{
    // A page of another site whose name resolves to this computer must not read the
    // data: only the loopback names are answered.
    const std::string port = ':' + std::to_string(boundPort);
    for (const char* name : {"127.0.0.1", "localhost", "[::1]"}) {
        if (host == name || host == std::string(name) + port)
            return true;
    }
    return false;
}

void WebServer::Impl::guard()
{
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (!allowedHost(req.get_header_value("Host"))) {
            sendError(res, 403,
                      QStringLiteral("Η πρόσβαση επιτρέπεται μόνο από αυτόν τον υπολογιστή."));
            return httplib::Server::HandlerResponse::Handled;
        }
        // Answers go to a browser on this computer, where compression saves nothing and
        // costs much: the library compresses whatever the request accepts, brotli at its
        // highest quality (a year's export took 36 s and 120 MB instead of one second).
        // It has no switch, so the request's wish is dropped; the request object itself
        // is the library's own, not const.
        const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
        return httplib::Server::HandlerResponse::Unhandled;
    });
    http.set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Content-Security-Policy",
                       "default-src 'self'; script-src 'self'; style-src 'self'; "
                       "img-src 'self' data:; connect-src 'self'; object-src 'none'; "
                       "base-uri 'none'; frame-ancestors 'none'; form-action 'self'");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_header("X-Frame-Options", "DENY");
        const bool data = req.path.rfind("/api/", 0) == 0 || req.path.rfind("/export/", 0) == 0;
        res.set_header("Cache-Control", data ? "no-store" : "no-cache");
    });
    http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty())
            return;
        switch (res.status) {
        case 404:
            sendError(res, 404, QStringLiteral("Η σελίδα δεν υπάρχει."));
            break;
        case 413:
            sendError(res, 413, QStringLiteral("Το αίτημα είναι πολύ μεγάλο."));
            break;
        case 414:
            sendError(res, 414, QStringLiteral("Η διεύθυνση είναι πολύ μεγάλη."));
            break;
        default:
            sendError(res, res.status, QStringLiteral("Μη έγκυρο αίτημα."));
        }
    });
    http.set_exception_handler(
        [](const httplib::Request& req, httplib::Response& res, std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& error) {
                qCWarning(lcWeb).noquote() << req.path.c_str() << error.what();
            } catch (...) {
                qCWarning(lcWeb).noquote() << req.path.c_str() << "unknown error";
            }
            sendError(res, 500, QStringLiteral("Εσωτερικό σφάλμα του προγράμματος."));
        });
    http.set_payload_max_length(kLongestBody);
    http.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
}

void WebServer::Impl::routes()
{
    const auto page = [](const std::string& name) {
        return [name](const httplib::Request&, httplib::Response& res) {
            const std::optional<Asset> a = asset(name);
            if (!a) {
                sendError(res, 404, QStringLiteral("Η σελίδα δεν υπάρχει."));
                return;
            }
            res.set_content(a->body.toStdString(), a->contentType);
        };
    };
    http.Get("/", page("index.html"));
    http.Get(R"(/static/([^/]+))", [](const httplib::Request& req, httplib::Response& res) {
        const std::optional<Asset> a = asset(req.matches[1]);
        if (!a) {
            sendError(res, 404, QStringLiteral("Το αρχείο δεν υπάρχει."));
            return;
        }
        res.set_content(a->body.toStdString(), a->contentType);
    });
    http.Get("/api/overview", [this](const httplib::Request&, httplib::Response& res) {
        handle(res, [&] { overview(res); });
    });
    http.Get("/api/live", [this](const httplib::Request&, httplib::Response& res) { live(res); });
    http.Get("/api/chart", [this](const httplib::Request& req, httplib::Response& res) {
        handle(res, [&] { chart(req, res); });
    });
    http.Get("/api/events", [this](const httplib::Request& req, httplib::Response& res) {
        handle(res, [&] { events(req, res); });
    });
    http.Get("/export/records.csv", [this](const httplib::Request& req, httplib::Response& res) {
        handle(res, [&] { exportRecords(req, res); });
    });
    http.Get("/export/events.csv", [this](const httplib::Request& req, httplib::Response& res) {
        handle(res, [&] { exportEvents(req, res); });
    });
    http.Post("/api/requests", [this](const httplib::Request& req, httplib::Response& res) {
        handle(res, [&] { queue(req, res); });
    });
    http.Get(R"(/api/requests/([^/]+))",
             [this](const httplib::Request& req, httplib::Response& res) {
                 handle(res, [&] { requestState(req, res); });
             });
    // A path that exists, asked with another method: 405, not "no such page".
    const auto wrongMethod = [](const char* allowed) {
        return [allowed](const httplib::Request&, httplib::Response& res) {
            res.set_header("Allow", allowed);
            sendError(res, 405, QStringLiteral("Η διεύθυνση δεν δέχεται αυτή τη μέθοδο."));
        };
    };
    const std::string readable = R"(/|/static/[^/]+|/api/(overview|live|chart|events)|)"
                                 R"(/api/requests/[^/]+|/export/(records|events)\.csv)";
    http.Post(readable, wrongMethod("GET, HEAD"));
    http.Get("/api/requests", wrongMethod("POST"));
    for (const std::string& path : {readable, std::string("/api/requests")}) {
        const char* allowed = path == readable ? "GET, HEAD" : "POST";
        http.Put(path, wrongMethod(allowed));
        http.Patch(path, wrongMethod(allowed));
        http.Delete(path, wrongMethod(allowed));
        http.Options(path, wrongMethod(allowed));
    }
}

void WebServer::Impl::overview(httplib::Response& res)
{
    sendJson(res,
             overviewJson(units(), site, liveness->state(), QDateTime::currentMSecsSinceEpoch()));
}

void WebServer::Impl::live(httplib::Response& res)
{
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, seen = feed.version(), first = true](std::size_t, httplib::DataSink& sink) mutable {
            if (first) {
                first = false;
                static const char hello[] = "retry: 2000\n\n";
                return sink.write(hello, sizeof hello - 1);
            }
            const std::optional<std::uint64_t> version = feed.waitBeyond(seen, kKeepAlive);
            if (feed.closed())
                return false;
            std::string message = ": keep-alive\n\n";
            if (version) {
                seen = *version;
                message = "event: change\ndata: {\"version\":" + std::to_string(seen) + "}\n\n";
            }
            return sink.write(message.data(), message.size());
        });
}

void WebServer::Impl::chart(const httplib::Request& req, httplib::Response& res)
{
    const ChartQuery q = take(parseChartQuery(queryOf(req)));
    QJsonArray series;
    bool raw = true;
    std::int64_t samples = 0;
    std::optional<std::int64_t> spanFrom, spanTo;
    pool.with([&](store::Database& db) {
        const std::vector<store::UnitView> all = store::unitsView(db);
        const store::UnitView& unit = findUnit(all, q.serial);
        const WallClockMap map(site, q.period.fromMs, q.period.toMs);
        const store::LocalPeriod wall = wallPeriod(site, q.period, kHourMs);
        for (int number : q.sensors) {
            const store::SensorView& sensor = findSensor(unit, number);
            if (const auto span = store::recordsSpan(db, q.serial, number)) {
                const std::int64_t first = utcOfWallClock(site, span->from);
                const std::int64_t last = utcOfWallClock(site, span->to);
                spanFrom = std::min(spanFrom.value_or(first), first);
                spanTo = std::max(spanTo.value_or(last), last);
            }
            Decimator decimator(q.period.fromMs, q.period.toMs, q.width);
            InstantOrder order(map, [&](std::int64_t utc, const InstantOrder::Row& row) {
                if (utc >= q.period.fromMs && utc <= q.period.toMs)
                    decimator.add(utc, row.value);
            });
            // A month at a time, the months' rows in the same order as the period's: on
            // PostgreSQL a query's rows arrive all at once, and a year of one-minute
            // records held some 110 MB.
            const std::int64_t last = wallMs(wall.to);
            for (std::int64_t from = wallMs(wall.from); from <= last; from += kChartReadMs) {
                const std::int64_t to = std::min(from + kChartReadMs - 1000, last);
                store::forEachRecord(db, q.serial, number, {wallClock(from), wallClock(to)},
                                     [&](const store::RecordPoint& p) {
                                         order.add({0, wallMs(p.date, p.time), p.number, p.value});
                                         return true;
                                     });
            }
            order.finish();
            const std::vector<ChartItem> items = decimator.finish();
            raw = raw && decimator.raw();
            samples += decimator.sampleCount();
            const QJsonValue null(QJsonValue::Null);
            series.append(QJsonObject{
                {QStringLiteral("sensor"), number},
                {QStringLiteral("name"), sensorLabel(sensor)},
                {QStringLiteral("type"), sensor.type},
                {QStringLiteral("unit"), text::sensorUnit(sensor.type)},
                {QStringLiteral("limits"),
                 QJsonObject{{QStringLiteral("min"),
                              sensor.minLimitUsed ? QJsonValue(sensor.minLimit) : null},
                             {QStringLiteral("max"),
                              sensor.maxLimitUsed ? QJsonValue(sensor.maxLimit) : null}}},
                {QStringLiteral("points"), pointsJson(items)},
            });
        }
    });
    QJsonValue span(QJsonValue::Null);
    if (spanFrom)
        span = QJsonObject{{QStringLiteral("from"), static_cast<double>(*spanFrom)},
                           {QStringLiteral("to"), static_cast<double>(*spanTo)}};
    if (samples == 0) {
        QJsonObject body{{QStringLiteral("error"),
                          spanFrom ? QStringLiteral("Δεν υπάρχουν μετρήσεις σε αυτή την περίοδο. "
                                                    "Υπάρχουν μετρήσεις από %1 έως %2.")
                                         .arg(site.isoText(*spanFrom), site.isoText(*spanTo))
                                   : QStringLiteral("Δεν υπάρχουν ακόμη μετρήσεις.")},
                         {QStringLiteral("span"), span}};
        sendJson(res, body, 404);
        return;
    }
    sendJson(res, {{QStringLiteral("from"), static_cast<double>(q.period.fromMs)},
                   {QStringLiteral("to"), static_cast<double>(q.period.toMs)},
                   {QStringLiteral("raw"), raw},
                   {QStringLiteral("span"), span},
                   {QStringLiteral("series"), series}});
}

void WebServer::Impl::events(const httplib::Request& req, httplib::Response& res)
{
    const EventsQuery q = take(parseEventsQuery(queryOf(req)));
    QJsonArray rows;
    std::int64_t total = 0;
    pool.with([&](store::Database& db) {
        const std::vector<store::UnitView> all = store::unitsView(db);
        if (!q.serial.isEmpty())
            findUnit(all, q.serial);
        const std::int64_t offset = std::int64_t{q.page - 1} * q.size;
        if (q.kind == EventKindParam::Mains) {
            // The units' own short lists: a few rows each, paged here.
            std::vector<QJsonObject> listed;
            for (const store::UnitView& u : all) {
                if (!q.serial.isEmpty() && u.serial != q.serial)
                    continue;
                for (const store::MainsEventRow& e : store::mainsEvents(db, u.serial))
                    if (inPeriod(site, e, q.period))
                        listed.push_back(mainsEventJson(e, u, site));
            }
            std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
                return a.value(QLatin1String("time")).toString()
                       > b.value(QLatin1String("time")).toString();
            });
            total = static_cast<std::int64_t>(listed.size());
            for (std::int64_t i = offset; i < total && i < offset + q.size; ++i)
                rows.append(listed[static_cast<std::size_t>(i)]);
            return;
        }
        const store::EventFilter filter{q.serial, wallPeriod(site, q.period, 0), storeKind(q.kind)};
        total = store::countEvents(db, filter);
        if (offset < total)
            for (const store::EventLogRow& e : store::eventsPage(db, filter, offset, q.size))
                rows.append(eventJson(e, all, site));
    });
    const std::int64_t pages = (total + q.size - 1) / q.size;
    if (q.page > std::max<std::int64_t>(pages, 1))
        throw Answer{404, QStringLiteral("Η σελίδα %1 δεν υπάρχει: τα συμβάντα της επιλογής "
                                         "χωρούν σε %2 σελίδες.")
                              .arg(q.page)
                              .arg(pages)};
    sendJson(res, {{QStringLiteral("page"), q.page},
                   {QStringLiteral("pages"), static_cast<double>(pages)},
                   {QStringLiteral("total"), static_cast<double>(total)},
                   {QStringLiteral("rows"), rows}});
}

void WebServer::Impl::streamRecords(const RecordsExportQuery& q, const store::UnitView& unit,
                                    const std::vector<store::SensorView>& sensors,
                                    httplib::DataSink& sink)
{
    ChunkWriter out(sink);
    QByteArray line(csv::kByteOrderMark);
    QList<QByteArray> header{csv::text(QStringLiteral("Χρόνος"), q.style)};
    for (const store::SensorView& s : sensors) {
        const QString unitText = text::sensorUnit(s.type);
        header << csv::text(unitText.isEmpty()
                                ? sensorLabel(s)
                                : QStringLiteral("%1 (%2)").arg(sensorLabel(s), unitText),
                            q.style);
    }
    csv::appendLine(line, header, q.style);
    bool open = out.write(line);
    // A day at a time: the sensors' rows of one day are merged into lines by their
    // instant, so that memory holds a day, never the whole period.
    const std::int64_t firstWall =
        q.period.fromMs + std::int64_t{site.offsetAt(q.period.fromMs)} * 1000 - kHourMs;
    const std::int64_t lastWall =
        q.period.toMs + std::int64_t{site.offsetAt(q.period.toMs)} * 1000 + kHourMs;
    const std::int64_t firstDay = firstWall - ((firstWall % kDayMs) + kDayMs) % kDayMs;
    // A day's readings of every sensor, and the buffers of one line, kept from row to
    // row: a year is half a million rows a sensor.
    struct Reading {
        std::int64_t utc;
        std::size_t series;
        double value;
    };
    std::vector<Reading> readings;
    std::vector<std::optional<double>> values(sensors.size());
    QList<QByteArray> fields;
    pool.with([&](store::Database& db) {
        for (std::int64_t day = firstDay; open && day <= lastWall; day += kDayMs) {
            const std::int64_t dayFrom = std::max(day, firstWall);
            const std::int64_t dayTo = std::min(day + kDayMs - 1000, lastWall);
            const WallClockMap map(site, dayFrom - kDayMs, dayTo + kDayMs);
            readings.clear();
            InstantOrder order(map, [&](std::int64_t utc, const InstantOrder::Row& row) {
                if (utc >= q.period.fromMs && utc <= q.period.toMs)
                    readings.push_back({utc, static_cast<std::size_t>(row.series), row.value});
            });
            for (std::size_t i = 0; i < sensors.size(); ++i) {
                store::forEachRecord(
                    db, q.serial, sensors[i].number, {wallClock(dayFrom), wallClock(dayTo)},
                    [&](const store::RecordPoint& p) {
                        order.add({static_cast<int>(i), wallMs(p.date, p.time), p.number, p.value});
                        return true;
                    });
                // Each sensor's repeated hour is settled by its own running numbers.
                order.finish();
            }
            // Each sensor's readings come in time order: a stable sort by instant merges
            // them into lines, and of two readings of one sensor at one instant the later
            // one is written.
            std::stable_sort(readings.begin(), readings.end(),
                             [](const Reading& a, const Reading& b) { return a.utc < b.utc; });
            for (std::size_t k = 0; open && k < readings.size();) {
                const std::int64_t utc = readings[k].utc;
                std::fill(values.begin(), values.end(), std::nullopt);
                for (; k < readings.size() && readings[k].utc == utc; ++k)
                    values[readings[k].series] = readings[k].value;
                fields.clear();
                fields << isoText(utc, map.offsetAt(utc)).toUtf8();
                for (const std::optional<double>& value : values)
                    fields << csv::number(value, q.style);
                line.resize(0);
                csv::appendLine(line, fields, q.style);
                open = out.write(line);
            }
        }
    });
    if (open && out.flush())
        sink.done();
    Q_UNUSED(unit);
}

void WebServer::Impl::exportRecords(const httplib::Request& req, httplib::Response& res)
{
    const RecordsExportQuery q = take(parseRecordsExportQuery(queryOf(req)));
    const std::vector<store::UnitView> all = units();
    const store::UnitView unit = findUnit(all, q.serial);
    std::vector<store::SensorView> sensors;
    if (q.sensor)
        sensors.push_back(findSensor(unit, *q.sensor));
    else
        for (const store::SensorView& s : unit.sensors)
            if (s.used)
                sensors.push_back(s);
    if (sensors.empty())
        throw Answer{404,
                     QStringLiteral("Η μονάδα %1 δεν έχει αισθητήρες σε χρήση.").arg(q.serial)};
    const QString stem = q.sensor ? QStringLiteral("%1_%2").arg(q.serial).arg(*q.sensor)
                                  : QStringLiteral("%1_ola").arg(q.serial);
    res.set_header("Content-Disposition",
                   "attachment; filename=\"" + fileName(stem, q.period, site).toStdString() + "\"");
    res.set_chunked_content_provider(
        "text/csv; charset=utf-8", [this, q, unit, sensors](std::size_t, httplib::DataSink& sink) {
            try {
                streamRecords(q, unit, sensors, sink);
            } catch (const store::StoreError& e) {
                qCWarning(lcWeb).noquote() << "records export:" << e.what();
            }
            // Ended without the last chunk on an error: the browser sees an incomplete
            // download, never a file that looks whole.
            return false;
        });
}

void WebServer::Impl::streamEvents(const EventsExportQuery& q, httplib::DataSink& sink)
{
    ChunkWriter out(sink);
    QByteArray line(csv::kByteOrderMark);
    QList<QByteArray> header;
    for (const char* title : {"Χρόνος", "Σειριακός αριθμός", "Μονάδα", "Είδος", "Πηγή", "Συμβάν",
                              "Τιμή", "Μονάδα μέτρησης"})
        header << csv::text(QString::fromUtf8(title), q.style);
    csv::appendLine(line, header, q.style);
    bool open = out.write(line);
    const auto write = [&](const QJsonObject& e) {
        const QJsonValue value = e.value(QLatin1String("value"));
        const QString kind = e.value(QLatin1String("kind")).toString();
        const QString kindText = kind == QLatin1String("unit") ? QStringLiteral("Μονάδα")
                                 : kind == QLatin1String("sensor") ? QStringLiteral("Αισθητήρας")
                                                                   : QStringLiteral("Τάση");
        line.clear();
        csv::appendLine(
            line,
            {e.value(QLatin1String("time")).toString().toUtf8(),
             csv::text(e.value(QLatin1String("serial")).toString(), q.style),
             csv::text(e.value(QLatin1String("unitName")).toString(), q.style),
             csv::text(kindText, q.style),
             csv::text(e.value(QLatin1String("sourceName")).toString(), q.style),
             csv::text(e.value(QLatin1String("text")).toString(), q.style),
             csv::number(value.isDouble() ? std::optional(value.toDouble()) : std::nullopt,
                         q.style),
             csv::text(e.value(QLatin1String("unit")).toString(), q.style)},
            q.style);
        return open = out.write(line);
    };
    pool.with([&](store::Database& db) {
        const std::vector<store::UnitView> all = store::unitsView(db);
        if (q.kind == EventKindParam::Mains) {
            for (const store::UnitView& u : all)
                if (q.serial.isEmpty() || u.serial == q.serial)
                    for (const store::MainsEventRow& e : store::mainsEvents(db, u.serial))
                        if (open && inPeriod(site, e, q.period))
                            write(mainsEventJson(e, u, site));
            return;
        }
        const store::EventFilter filter{q.serial, wallPeriod(site, q.period, 0), storeKind(q.kind)};
        store::forEachEvent(db, filter, [&](const store::EventLogRow& e) {
            return write(eventJson(e, all, site));
        });
    });
    if (open && out.flush())
        sink.done();
}

void WebServer::Impl::exportEvents(const httplib::Request& req, httplib::Response& res)
{
    const EventsExportQuery q = take(parseEventsExportQuery(queryOf(req)));
    if (!q.serial.isEmpty())
        findUnit(units(), q.serial);
    const QString stem =
        q.serial.isEmpty() ? QStringLiteral("symvanta") : QStringLiteral("symvanta_") + q.serial;
    res.set_header("Content-Disposition",
                   "attachment; filename=\"" + fileName(stem, q.period, site).toStdString() + "\"");
    res.set_chunked_content_provider(
        "text/csv; charset=utf-8", [this, q](std::size_t, httplib::DataSink& sink) {
            try {
                streamEvents(q, sink);
            } catch (const store::StoreError& e) {
                qCWarning(lcWeb).noquote() << "events export:" << e.what();
            }
            return false;
        });
}

void WebServer::Impl::queue(const httplib::Request& req, httplib::Response& res)
{
    // Pages of other sites may send a POST here too: only this program's own pages
    // (same origin, JSON that a plain form cannot send) may queue.
    const std::string origin = req.get_header_value("Origin");
    if (!origin.empty() && origin != "http://" + req.get_header_value("Host"))
        throw Answer{403, QStringLiteral("Αίτημα από άλλη σελίδα: δεν επιτρέπεται.")};
    if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0)
        throw Answer{415, QStringLiteral("Το αίτημα στέλνεται ως JSON.")};
    const UnitRequest request = take(parseUnitRequest(QByteArray::fromStdString(req.body)));
    std::int64_t id = 0;
    pool.with([&](store::Database& db) {
        const std::vector<store::UnitView> all = store::unitsView(db);
        const store::UnitView& unit = findUnit(all, request.serial);
        if (request.sensor)
            findSensor(unit, *request.sensor);
        if (request.mainsInput
            && std::none_of(unit.mains.begin(), unit.mains.end(), [&](const store::MainsView& m) {
                   return m.number == *request.mainsInput;
               }))
            throw Answer{404, QStringLiteral("Η μονάδα %1 δεν έχει είσοδο τάσης %2.")
                                  .arg(unit.serial)
                                  .arg(*request.mainsInput)};
        id = store::queueTerminalRequest(db, request.serial, request.type, request.attributes);
    });
    // The attributes may hold a security code: never logged.
    qCInfo(lcWeb).noquote() << "queued request" << id << "of type" << request.type << "for"
                            << request.serial;
    sendJson(res, {{QStringLiteral("id"), static_cast<double>(id)}}, 201);
}

void WebServer::Impl::requestState(const httplib::Request& req, httplib::Response& res)
{
    const std::int64_t id = take(parseRequestId(req.matches[1]));
    std::optional<store::TerminalRequestState> state;
    bool online = false;
    pool.with([&](store::Database& db) {
        state = store::terminalRequestState(db, id);
        if (state)
            if (const auto unit = store::findSystem(db, state->serial))
                online = unit->SyI_Online == 1;
    });
    if (!state)
        throw Answer{404, QStringLiteral("Δεν υπάρχει τέτοιο αίτημα.")};
    const std::optional<int> reply =
        state->reply ? std::optional<int>(static_cast<int>(*state->reply)) : std::nullopt;
    sendJson(res,
             {{QStringLiteral("id"), static_cast<double>(id)},
              {QStringLiteral("serial"), state->serial},
              {QStringLiteral("completed"), state->completed},
              {QStringLiteral("reply"), reply ? QJsonValue(*reply) : QJsonValue()},
              {QStringLiteral("replyText"), text::requestReply(reply, state->completed, online)},
              {QStringLiteral("unitOnline"), online}});
}

WebServer::WebServer(const WebConfig& config, SiteZone site)
    : impl_(std::make_unique<Impl>(config, std::move(site)))
{
    impl_->guard();
    impl_->routes();
}

WebServer::~WebServer()
{
    stop();
}

bool WebServer::bind(QString* error)
{
    const std::string host = impl_->config.host.toStdString();
    const int port =
        impl_->config.port == 0
            ? impl_->http.bind_to_any_port(host)
            : (impl_->http.bind_to_port(host, impl_->config.port) ? impl_->config.port : -1);
    if (port < 0) {
        *error = QStringLiteral("cannot listen on %1:%2 (in use, or not an address of this "
                                "computer)")
                     .arg(impl_->config.host)
                     .arg(impl_->config.port);
        return false;
    }
    impl_->boundPort = port;
    return true;
}

int WebServer::port() const
{
    return impl_->boundPort;
}

void WebServer::run()
{
    Impl& s = *impl_;
    s.liveness = std::make_unique<Liveness>(s.pool, [&s] { s.feed.changed(); });
    s.watch = std::make_unique<store::ChangeWatch>(s.config.database,
                                                   [&s] { s.overviewMayHaveChanged(); });
    // A stop that came before the server listened would find nothing to stop.
    if (!s.stopping)
        s.http.listen_after_bind();
    s.watch.reset();
    s.liveness.reset();
}

void WebServer::stop()
{
    impl_->stopping = true;
    impl_->feed.close();
    impl_->http.stop();
}

} // namespace web
