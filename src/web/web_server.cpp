/*
 * Serves the browser terminal over HTTP with cpp-httplib: static pages, JSON answers, CSV and PDF
 * exports, a server-sent event stream, and the queueing of requests to units. WebServer wraps an
 * Impl that owns the read pool, the live feed and the HTTP server. The constructor installs guard
 * (host check, headers, error answers, limits, workers) and then routes. bind chooses the port,
 * and run starts the liveness check and the change watch and then blocks in listen until stop.
 * Handlers parse their query first, read through the pool, then send, with handle turning refusals
 * and database errors into JSON errors.
 */
#include "web/web_server.h"

#include "store/change_history.h"
#include "store/history.h"
#include "store/systems.h"
#include "store/terminal_queues.h"
#include "store/terminal_view.h"
#include "web/answers.h"
#include "web/assets.h"
#include "web/changes_view.h"
#include "web/csv_export.h"
#include "web/live_feed.h"
#include "web/liveness.h"
#include "web/log.h"
#include "web/lookup.h"
#include "web/params.h"
#include "web/read_pool.h"
#include "web/report.h"
#include "web/report_pdf.h"
#include "web/report_views.h"
#include "web/texts.h"
#include "web/views.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <algorithm>
#include <atomic>

namespace web {

namespace {

// A live stream blocks a worker for up to kKeepAlive at a time, so the pool needs room for such
// streams besides ordinary requests.
constexpr int kThreads = 32; // each live page holds one while it waits for changes
// A waiting live stream writes a comment line at least this often, so an idle connection still
// carries traffic.
constexpr auto kKeepAlive = std::chrono::seconds(15);

// The settings writes the server recorded for a unit, per sensor, read while the
// report is built on the same connection.
SettingsHistory settingsHistory(store::Database& db, const QString& serial)
{
    // The lambda holds a reference to db, so it may only be called while that connection is in
    // use. report calls buildReport inside the same pool.with.
    return [&db, serial](int sensor) {
        std::vector<SensorSettingsChange> changes;
        for (const store::LimitChange& c : store::limitChanges(db, serial, sensor))
            changes.push_back({c.atUtcMs, c.highBefore, c.lowBefore, c.highAfter, c.lowAfter,
                               c.loggingSecondsBefore, c.loggingSecondsAfter});
        return changes;
    };
}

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

// The query's parameters, or the parser's refusal thrown.
template <typename T> T take(Parsed<T> parsed)
{
    // The refusal is rethrown as a copy of its fields, and handle catches it and sends it as a
    // JSON error.
    if (auto* refusal = std::get_if<Refusal>(&parsed))
        throw Refusal{refusal->status, refusal->message};
    return std::move(std::get<T>(parsed));
}

Query queryOf(const httplib::Request& req)
{
    return Query(req.params.begin(), req.params.end());
}

} // namespace

struct WebServer::Impl {
    // The pool is given the configured database and connection count as Impl is built, before
    // guard and routes run.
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
    // An inspection report as JSON for the page, as CSV, or as PDF.
    enum class ReportForm { Json, Csv, Pdf };
    void report(const httplib::Request& req, httplib::Response& res, ReportForm form);
    void changes(const httplib::Request& req, httplib::Response& res);
    void requestState(const httplib::Request& req, httplib::Response& res);
    std::vector<store::UnitView> units();
    // The watch sees every commit of another connection, this program's own pings
    // among them: the pages are told only when what the overview shows has changed.
    void overviewMayHaveChanged();
    bool allowedHost(const std::string& host) const;
    // Streams an export on a connection of the pool; ended without its last chunk when
    // it could not be written whole, so that the browser never takes it for complete.
    bool stream(httplib::DataSink& sink, const char* what,
                const std::function<bool(store::Database&, const CsvWrite&)>& work);

    // Runs a handler: refusals and database errors become JSON errors, never a crash.
    template <typename F> void handle(httplib::Response& res, F&& f)
    {
        try {
            // Exceptions other than these two go on to the exception handler installed by guard,
            // which answers 500.
            f();
        } catch (const Refusal& a) {
            sendError(res, a.status, a.message);
        } catch (const store::StoreError& e) {
            qCWarning(lcWeb).noquote() << "database:" << e.what();
            // The database's own message goes only to the log. The browser gets a fixed text with
            // status 503.
            sendError(res, 503,
                      QStringLiteral("Η βάση δεδομένων δεν είναι διαθέσιμη αυτή τη στιγμή."));
        }
    }

    WebConfig config;
    SiteZone site;
    ReadPool pool;
    LiveFeed feed;
    // Created in run and reset there after listen returns. overview reads it, which is only
    // reached while listening.
    std::unique_ptr<Liveness> liveness;
    std::unique_ptr<store::ChangeWatch> watch;
    httplib::Server http;
    int boundPort = 0;
    // Set by stop, possibly before run reaches listen; run checks it for that case.
    std::atomic<bool> stopping{false};
    // Empty at the start, so the first commit seen after run always reaches the feed.
    QByteArray shownDigest; // of the units as the overview last showed them (watch thread)
};

void WebServer::Impl::overviewMayHaveChanged()
{
    try {
        // Only the units array is hashed, with an empty liveness state and time 0, so the
        // generated time and the server state never make two overviews differ.
        const QByteArray shown =
            QJsonDocument(
                overviewJson(units(), site, {}, 0).value(QLatin1String("units")).toArray())
                .toJson(QJsonDocument::Compact);
        const QByteArray digest = QCryptographicHash::hash(shown, QCryptographicHash::Sha256);
        // Unchanged units return here without waking the feed.
        if (digest == shownDigest)
            return;
        shownDigest = digest;
    } catch (const store::StoreError& e) {
        // When the units cannot be read, the stored digest is kept and the feed is woken anyway.
        qCDebug(lcWeb) << "overview after a change:" << e.what();
    }
    feed.changed();
}

std::vector<store::UnitView> WebServer::Impl::units()
{
    std::vector<store::UnitView> list;
    // The connection is held only while unitsView reads, and the list is returned after it is
    // released.
    pool.with([&](store::Database& db) { list = store::unitsView(db); });
    return list;
}

bool WebServer::Impl::allowedHost(const std::string& host) const
{
    // A page of another site whose name resolves to this computer must not read the
    // data: only the loopback names are answered.
    const std::string port = ':' + std::to_string(boundPort);
    for (const char* name : {"127.0.0.1", "localhost", "[::1]"}) {
        // Accepts the bare name or the name with this port. "localhost:8080" with any other port,
        // or any other name, is refused.
        if (host == name || host == std::string(name) + port)
            return true;
    }
    return false;
}

void WebServer::Impl::guard()
{
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // A missing Host header gives an empty string, which matches no name and gets 403.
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
        // Unhandled lets the request go on to routing.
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
        // API answers and exports change with the data and are not stored. Pages and static files
        // may be kept, but with revalidation each time.
        const bool data = req.path.rfind("/api/", 0) == 0 || req.path.rfind("/export/", 0) == 0;
        res.set_header("Cache-Control", data ? "no-store" : "no-cache");
    });
    http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // A handler that already wrote a body, such as a JSON refusal, keeps it. Only the
        // library's own bare errors get a Greek JSON body.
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
            // The error's detail goes only to the log, and the browser gets a fixed 500 text.
            sendError(res, 500, QStringLiteral("Εσωτερικό σφάλμα του προγράμματος."));
        });
    // Bodies longer than kLongestBody are turned away by the library, and the error handler
    // answers them with 413.
    http.set_payload_max_length(kLongestBody);
    // Replaces the library's task queue so that kThreads workers serve requests.
    http.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
}

void WebServer::Impl::routes()
{
    // Builds a handler for one fixed asset name. A name the assets lack answers 404.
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
    // The pattern matches a single path segment, so "/static/a/b" matches no route.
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
    // Not wrapped in handle: live does no database work before its stream starts.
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
    http.Get("/api/report", [this](const httplib::Request& req, httplib::Response& res) {
        handle(res, [&] { report(req, res, ReportForm::Json); });
    });
    http.Get("/api/changes", [this](const httplib::Request& req, httplib::Response& res) {
        handle(res, [&] { changes(req, res); });
    });
    http.Get("/export/report.csv", [this](const httplib::Request& req, httplib::Response& res) {
        handle(res, [&] { report(req, res, ReportForm::Csv); });
    });
    http.Get("/export/report.pdf", [this](const httplib::Request& req, httplib::Response& res) {
        handle(res, [&] { report(req, res, ReportForm::Pdf); });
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
    // One pattern for every GET path, reused below so other methods on those paths get 405 with
    // the right Allow header instead of 404.
    const std::string readable =
        R"(/|/static/[^/]+|/api/(overview|live|chart|events|report|changes)|)"
        R"(/api/requests/[^/]+|/export/(records|events|report)\.csv|)"
        R"(/export/report\.pdf)";
    http.Post(readable, wrongMethod("GET, HEAD"));
    http.Get("/api/requests", wrongMethod("POST"));
    // The request queue's path allows only POST. Every readable path allows GET and HEAD.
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
    // The full overview, with server liveness and the current time, unlike the units-only form
    // used to detect changes.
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
                // The first chunk only tells the browser to reconnect 2000 ms after the stream
                // drops.
                static const char hello[] = "retry: 2000\n\n";
                return sink.write(hello, sizeof hello - 1);
            }
            // Waits until the feed passes seen or kKeepAlive runs out. No version means the wait
            // timed out.
            const std::optional<std::uint64_t> version = feed.waitBeyond(seen, kKeepAlive);
            // Once stop has closed the feed, returning false ends this answer instead of waiting
            // again.
            if (feed.closed())
                return false;
            std::string message = ": keep-alive\n\n";
            if (version) {
                seen = *version;
                // The event carries the version reached, for example data: {"version":42}, and
                // seen moves to it so the next wait is for a later one.
                message = "event: change\ndata: {\"version\":" + std::to_string(seen) + "}\n\n";
            }
            // When the write fails because the browser is gone, false ends the provider.
            return sink.write(message.data(), message.size());
        });
}

void WebServer::Impl::chart(const httplib::Request& req, httplib::Response& res)
{
    const ChartQuery q = take(parseChartQuery(queryOf(req)));
    JsonAnswer answer;
    pool.with([&](store::Database& db) { answer = chartAnswer(db, site, q); });
    sendJson(res, answer.body, answer.status);
}

void WebServer::Impl::events(const httplib::Request& req, httplib::Response& res)
{
    const EventsQuery q = take(parseEventsQuery(queryOf(req)));
    JsonAnswer answer;
    pool.with([&](store::Database& db) { answer = eventsAnswer(db, site, q); });
    sendJson(res, answer.body, answer.status);
}

bool WebServer::Impl::stream(httplib::DataSink& sink, const char* what,
                             const std::function<bool(store::Database&, const CsvWrite&)>& work)
{
    // Stays false when work throws a database error or reports that not every chunk was written.
    bool whole = false;
    try {
        pool.with([&](store::Database& db) {
            whole = work(db, [&sink](const QByteArray& bytes) {
                return sink.write(bytes.constData(), static_cast<std::size_t>(bytes.size()));
            });
        });
    } catch (const store::StoreError& e) {
        qCWarning(lcWeb).noquote() << what << e.what();
    }
    // done() is called only for a whole export. Otherwise the chunked answer lacks its terminating
    // chunk.
    if (whole)
        sink.done();
    // Either way the answer is over: done() ended it, or the connection closes now.
    return false;
}

void WebServer::Impl::exportRecords(const httplib::Request& req, httplib::Response& res)
{
    const RecordsExportQuery q = take(parseRecordsExportQuery(queryOf(req)));
    // The lookups run before the headers and the chunked provider are set, while the answer can
    // still become a JSON error.
    const std::vector<store::UnitView> all = units();
    const store::UnitView unit = findUnit(all, q.serial);
    std::vector<store::SensorView> sensors;
    if (q.sensor)
        sensors.push_back(findSensor(unit, *q.sensor));
    else
        for (const store::SensorView& s : unit.sensors)
            if (s.used)
                sensors.push_back(s);
    // Also covers a unit with no sensors in use when no sensor was asked for.
    if (sensors.empty())
        throw Refusal{404,
                      QStringLiteral("Η μονάδα %1 δεν έχει αισθητήρες σε χρήση.").arg(q.serial)};
    // Serial AB12 with sensor 3 gives the stem "AB12_3"; all sensors give "AB12_ola".
    const QString stem = q.sensor ? QStringLiteral("%1_%2").arg(q.serial).arg(*q.sensor)
                                  : QStringLiteral("%1_ola").arg(q.serial);
    res.set_header("Content-Disposition", "attachment; filename=\""
                                              + exportFileName(stem, q.period, site).toStdString()
                                              + "\"");
    res.set_chunked_content_provider(
        "text/csv; charset=utf-8", [this, q, sensors](std::size_t, httplib::DataSink& sink) {
            // Holds one pooled connection for as long as the download takes. stream always returns
            // false, so the provider is called only once.
            return stream(sink, "records export", [&](store::Database& db, const CsvWrite& w) {
                return writeRecordsCsv(db, site, q, sensors, w);
            });
        });
}

void WebServer::Impl::exportEvents(const httplib::Request& req, httplib::Response& res)
{
    const EventsExportQuery q = take(parseEventsExportQuery(queryOf(req)));
    // The returned unit is not kept. The call is made for its check alone, before the download
    // starts.
    if (!q.serial.isEmpty())
        findUnit(units(), q.serial);
    const QString stem =
        q.serial.isEmpty() ? QStringLiteral("symvanta") : QStringLiteral("symvanta_") + q.serial;
    res.set_header("Content-Disposition", "attachment; filename=\""
                                              + exportFileName(stem, q.period, site).toStdString()
                                              + "\"");
    res.set_chunked_content_provider(
        "text/csv; charset=utf-8", [this, q](std::size_t, httplib::DataSink& sink) {
            return stream(sink, "events export", [&](store::Database& db, const CsvWrite& w) {
                return writeEventsCsv(db, site, q, w);
            });
        });
}

void WebServer::Impl::report(const httplib::Request& req, httplib::Response& res, ReportForm form)
{
    const ReportQuery q = take(parseReportQuery(queryOf(req)));
    UnitReport built;
    // The unit list and the report are read on one connection. settingsHistory reads on the same
    // db, which is valid only inside this call.
    pool.with([&](store::Database& db) {
        const std::vector<store::UnitView> all = store::unitsView(db);
        built = buildReport(db, site, findUnit(all, q.serial), q, settingsHistory(db, q.serial),
                            QDateTime::currentMSecsSinceEpoch());
    });
    // A report without sensors gets 404 in every form, before any header is set.
    if (built.sensors.empty())
        throw Refusal{404,
                      QStringLiteral("Η μονάδα %1 δεν έχει αισθητήρες σε χρήση.").arg(q.serial)};
    if (form == ReportForm::Json) {
        sendJson(res, reportJson(built, site, config.siteName));
        return;
    }
    const QString stem = q.sensor ? QStringLiteral("anafora_%1_%2").arg(q.serial).arg(*q.sensor)
                                  : QStringLiteral("anafora_%1").arg(q.serial);
    const bool csv = form == ReportForm::Csv;
    QByteArray name = exportFileName(stem, q.period, site);
    // exportFileName gives a .csv name, and the PDF takes the same name with the extension
    // swapped.
    if (!csv)
        name.replace(".csv", ".pdf");
    res.set_header("Content-Disposition", "attachment; filename=\"" + name.toStdString() + "\"");
    // Reports are built whole in memory, unlike the streamed record and event exports.
    const QByteArray body = csv ? reportCsv(built, site, config.siteName, q.style)
                                : reportPdf(built, site, config.siteName);
    res.set_content(body.constData(), static_cast<std::size_t>(body.size()),
                    csv ? "text/csv; charset=utf-8" : "application/pdf");
}

void WebServer::Impl::changes(const httplib::Request& req, httplib::Response& res)
{
    const ChangesQuery q = take(parseChangesQuery(queryOf(req)));
    QJsonObject answer;
    pool.with([&](store::Database& db) {
        const std::vector<store::UnitView> all = store::unitsView(db);
        const store::UnitView& unit = findUnit(all, q.serial);
        const std::int64_t total = store::countChangesOfUnit(db, q.serial);
        // Ceiling division: 45 changes at 20 per page give (45 + 19) / 20 = 3 pages.
        const std::int64_t pages = (total + q.size - 1) / q.size;
        // Page 1 is always allowed, so a unit with no changes gets an empty first page rather than
        // 404.
        if (q.page > std::max<std::int64_t>(pages, 1))
            throw Refusal{404, QStringLiteral("Η σελίδα %1 δεν υπάρχει: το ιστορικό έχει %2.")
                                   .arg(q.page)
                                   .arg(pages)};
        // Pages count from 1, so page 3 of size 20 starts at offset 40. The offset is widened to
        // 64 bits before the multiply.
        answer = changesJson(
            store::changesOfUnit(db, q.serial, std::int64_t{q.page - 1} * q.size, q.size), total,
            q.page, q.size, unit, site);
    });
    sendJson(res, answer);
}

void WebServer::Impl::queue(const httplib::Request& req, httplib::Response& res)
{
    // Pages of other sites may send a POST here too: only this program's own pages
    // (same origin, JSON that a plain form cannot send) may queue.
    const std::string origin = req.get_header_value("Origin");
    // A request with no Origin passes this check. One with an Origin must name exactly this Host
    // over http.
    if (!origin.empty() && origin != "http://" + req.get_header_value("Host"))
        throw Refusal{403, QStringLiteral("Αίτημα από άλλη σελίδα: δεν επιτρέπεται.")};
    // Only the start of the header is compared, so "application/json; charset=utf-8" passes.
    if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0)
        throw Refusal{415, QStringLiteral("Το αίτημα στέλνεται ως JSON.")};
    // The body is parsed before any database work, and a bad body becomes a Refusal.
    const UnitRequest request = take(parseUnitRequest(QByteArray::fromStdString(req.body)));
    std::int64_t id = 0;
    pool.with([&](store::Database& db) {
        const std::vector<store::UnitView> all = store::unitsView(db);
        const store::UnitView& unit = findUnit(all, request.serial);
        // Unit, sensor and mains input are checked on the same connection that then queues the
        // request, so an unknown one is refused before anything is written.
        if (request.sensor)
            findSensor(unit, *request.sensor);
        if (request.mainsInput
            && std::none_of(unit.mains.begin(), unit.mains.end(), [&](const store::MainsView& m) {
                   return m.number == *request.mainsInput;
               }))
            throw Refusal{404, QStringLiteral("Η μονάδα %1 δεν έχει είσοδο τάσης %2.")
                                   .arg(unit.serial)
                                   .arg(*request.mainsInput)};
        id = store::queueTerminalRequest(db, request.serial, request.type, request.attributes);
    });
    // The attributes may hold a security code: never logged.
    qCInfo(lcWeb).noquote() << "queued request" << id << "of type" << request.type << "for"
                            << request.serial;
    // Answers 201 with the new id, which requestState reports on at /api/requests/<id>.
    sendJson(res, {{QStringLiteral("id"), static_cast<double>(id)}}, 201);
}

void WebServer::Impl::requestState(const httplib::Request& req, httplib::Response& res)
{
    // The id comes from the path segment captured by the route's pattern.
    const std::int64_t id = take(parseRequestId(req.matches[1]));
    std::optional<store::TerminalRequestState> state;
    bool online = false;
    pool.with([&](store::Database& db) {
        state = store::terminalRequestState(db, id);
        // The unit's online flag is read only for an existing request. A unit that is not found
        // leaves online false.
        if (state)
            if (const auto unit = store::findRegisteredUnit(db, state->serial))
                online = unit->online == 1;
    });
    if (!state)
        throw Refusal{404, QStringLiteral("Δεν υπάρχει τέτοιο αίτημα.")};
    const std::optional<int> reply =
        state->reply ? std::optional<int>(static_cast<int>(*state->reply)) : std::nullopt;
    // The stored reply is narrowed to int for both the text and the JSON. A missing reply is sent
    // as JSON null.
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
    // Both only configure the server: nothing listens until bind and run.
    impl_->guard();
    impl_->routes();
}

WebServer::~WebServer()
{
    // A server still running is stopped before impl_ is destroyed.
    stop();
}

bool WebServer::bind(QString* error)
{
    const std::string host = impl_->config.host.toStdString();
    // Port 0 asks the library for any free port and gets back the one chosen. Otherwise the
    // configured port is used, with -1 marking failure.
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
    // Kept for allowedHost and port(). With port 0 it is the port the system picked.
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
    // Both notifiers capture Impl by reference and are created here rather than in the
    // constructor. They live only for the duration of listen.
    s.liveness = std::make_unique<Liveness>(s.pool, [&s] { s.feed.changed(); });
    s.watch = std::make_unique<store::ChangeWatch>(s.config.database,
                                                   [&s] { s.overviewMayHaveChanged(); });
    // A stop that came before the server listened would find nothing to stop.
    if (!s.stopping)
        s.http.listen_after_bind();
    // Reached when listen returns or when stop came before listening. The watch goes first, the
    // reverse of creation order.
    s.watch.reset();
    s.liveness.reset();
}

void WebServer::stop()
{
    // stopping is set first, so a run that has not yet listened skips listen. Closing the feed
    // ends live streams that would otherwise wait up to kKeepAlive.
    impl_->stopping = true;
    impl_->feed.close();
    impl_->http.stop();
}

} // namespace web
