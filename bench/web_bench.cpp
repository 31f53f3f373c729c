// veltrano-web against the database it reads: the same rows, in the same run, on the
// keyed file or, with --database, in a fresh schema of that PostgreSQL database.
//
//   build/web_bench [--database CONNINFO] [RUNS]   (default 5 runs; medians at the end)
//   build/web_bench --overview DIR                 only fills DIR for bench/web_paint.mjs
//   bench/web_bench.sh [BUILD_DIR] [RUNS]          the file, a throwaway PostgreSQL
//                                                  cluster and the browser, one after
//                                                  the other
//
// One sensor with a year of one-minute records (525,600 rows, the wall clock of
// Europe/Athens with its skipped and its repeated hour) is written through
// store::storeRecords a day at a time. The veltrano-web of this build is started
// (--listen 127.0.0.1:0 --time-zone Europe/Athens) and asked over HTTP as a browser
// asks, compression accepted:
// - the chart of the year at 1500 pixel columns (GET /api/chart), against
//   store::recordBuckets, the database's own lowest and highest value in each of the
//   same 1500 stretches, on a connection of the bench's own. Goal: at most 1.2 times
//   its time. The answer's size against the rows as the database's CSV: goal at least
//   50 times smaller.
// - the year's CSV export (GET /export/records.csv) against the database's own CSV of
//   the same rows: the sqlcipher tool with .mode csv, or psql's \copy ... TO STDOUT CSV,
//   run as processes and read through a pipe like the export through its socket. Each
//   tool run is taken less its start (process, key derivation, connection), measured by
//   the same command over an empty period, since veltrano-web's connections are open
//   already; both give the rows in the program's order (time, then running number).
//   Goal: at least 0.8 times the database's speed. The export runs in a veltrano-web of
//   its own, whose resident memory (VmRSS sampled every 2 ms, VmHWM at the end) is the
//   export's: goal under 50 MB. It rises by a page cache (about 2.4 MB on the file)
//   whenever an export finds another of the program's four connections idle first.
// - the year's inspection report of the sensor as the page asks for it (GET
//   /api/report) and as the program's PDF (GET /export/report.pdf): times and sizes
//   only, no goal.
// Each run times every figure once, in turn, after one untimed round that warms the
// caches; the ratios are taken per run and their medians printed in a table.
//
// --overview DIR writes DIR/vtdb.db with 10 units in use of 20 sensors each, with
// their current conditions, through the store's functions, and ends: the page's data
// for bench/web_paint.mjs.

#include "download_plant.h"
#include "store/history.h"
#include "store/live_state.h"
#include "store/logs.h"
#include "store/registration.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

namespace {

const QString kSerial = QStringLiteral("A1000001");
constexpr int kSensor = 1;
constexpr std::int64_t kRows = 525'600; // a year of minutes
constexpr std::int64_t kMinuteMs = 60'000;
constexpr int kColumns = 1500;
constexpr char kZone[] = "Europe/Athens";
constexpr char kDbTimeFormat[] = "yyyy-MM-dd HH:mm:ss";
// What Chromium sends with every request of a page and every download.
constexpr char kBrowserEncodings[] = "gzip, deflate, br";

// The environment this bench was started with, for the programs it starts: its own
// TZ is set to UTC (see main), and veltrano-web must run as a user would run it.
QProcessEnvironment startEnvironment;

[[noreturn]] void fail(const QString& message)
{
    std::fprintf(stderr, "web_bench: %s\n", qPrintable(message));
    std::exit(1);
}

double megabytes(double bytes)
{
    return bytes / (1024.0 * 1024.0);
}

// ---- the rows ----

// The year in both forms: instants for the HTTP requests, wall clock for the store.
struct Year {
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0; // the last second of the last minute
    store::LocalPeriod wall;
};

Year theYear()
{
    const QTimeZone zone(kZone);
    Year y;
    y.fromMs = QDateTime(QDate(2025, 1, 1), QTime(0, 0), zone).toMSecsSinceEpoch();
    y.toMs = y.fromMs + kRows * kMinuteMs - 1000;
    y.wall = {QDateTime(QDate(2025, 1, 1), QTime(0, 0)),
              QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59))};
    return y;
}

// A cold room: a daily swing, a weekly one, a little noise and a door left open now
// and then (a spike of one sample, which the chart must keep).
float reading(std::int64_t minute)
{
    constexpr double kTau = 6.283185307179586;
    const double noise = double((minute * 7919) % 101) / 500.0;
    const double spike = minute % 9973 == 0 ? 9.0 : 0.0;
    return float(4.0 + 1.5 * std::sin(kTau * double(minute) / 1440.0)
                 + 0.5 * std::sin(kTau * double(minute) / 10080.0) + noise + spike);
}

store::RegisteredUnit unitRow(const QString& serial, int port)
{
    store::RegisteredUnit row;
    row.serialNumber = serial;
    row.model = QStringLiteral("VELTRANO-1C");
    row.softwareVersion = QStringLiteral("1.22");
    row.hardwareVersion = QStringLiteral("1.0");
    row.commPort = port;
    row.baudRate = 115200;
    row.locationNumber = port;
    row.online = 1;
    row.used = true;
    return row;
}

void registerUnit(store::Database& db, const QString& serial, int port, int sensors)
{
    store::UnitRegistration unit{unitRow(serial, port), {}, {}};
    for (int n = 1; n <= sensors; ++n)
        unit.sensors.push_back({n, 0, 8.0, 0.0, true, true, 1});
    unit.powerInputs = {{1, 1}, {2, 1}};
    store::registerUnit(db, unit, {});
}

// The year's rows through the store, a day in each call as a long download stores
// them; returns the seconds it took.
double storeYear(store::Database& db, const Year& year)
{
    registerUnit(db, kSerial, 1, 1);
    const QTimeZone zone(kZone);
    // The zone's changes within the year, so that each row's wall clock is one addition.
    const auto changes = zone.transitions(QDateTime::fromMSecsSinceEpoch(year.fromMs, zone),
                                          QDateTime::fromMSecsSinceEpoch(year.toMs, zone));
    std::size_t next = 0;
    int offsetMs = zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(year.fromMs, zone)) * 1000;
    std::vector<store::RecordRow> day;
    constexpr std::size_t kDay = 1440;
    const double start = bench::wallSeconds();
    for (std::int64_t i = 0; i < kRows; ++i) {
        const std::int64_t utc = year.fromMs + i * kMinuteMs;
        while (next < std::size_t(changes.size()) && changes[next].atUtc.toMSecsSinceEpoch() <= utc)
            offsetMs = changes[next++].offsetFromUtc * 1000;
        const QDateTime wall = QDateTime::fromMSecsSinceEpoch(utc + offsetMs, QTimeZone::utc());
        day.push_back({QDateTime(wall.date(), wall.time()), reading(i), i + 1});
        if (day.size() == kDay || i + 1 == kRows) {
            store::storeRecords(db, kSerial, kSensor, 0, day, {{i + 1, 0}, i + 1});
            day.clear();
        }
    }
    store::checkpointPassive(db);
    return bench::wallSeconds() - start;
}

// ---- the overview's data ----

void fillOverview(const QString& dir)
{
    if (!QDir().mkpath(dir))
        fail(QStringLiteral("cannot make %1").arg(dir));
    store::Database db =
        store::Database::open(QDir(dir).filePath(QString::fromLatin1(store::kDatabaseFile)));
    store::createSchema(db);
    constexpr int kUnits = 10;
    constexpr int kSensors = 20;
    const QDateTime now = QDateTime::currentDateTime();
    for (int u = 1; u <= kUnits; ++u) {
        const QString serial = QStringLiteral("A10000%1").arg(u, 2, 10, QLatin1Char('0'));
        registerUnit(db, serial, u, kSensors);
        store::writeSystemCondition(db, serial,
                                    {0, 0, false, QDateTime(now.date(), now.time()), std::nullopt});
        store::writeMainsConditions(db, serial, {{1, false, true}, {2, false, u != 3}});
        for (int s = 1; s <= kSensors; ++s) {
            // A few readings outside their limits, as on a real site.
            const double value = (u * kSensors + s) % 17 == 0 ? 9.5 : 2.0 + 0.25 * s;
            store::writeSensorCondition(db, serial,
                                        {s, value, value > 8.0 ? 1 : 0, false, {0, 0, {0, 0}}});
        }
    }
    std::printf("%s: %d units in use of %d sensors each, with their current conditions\n",
                qPrintable(db.path()), kUnits, kSensors);
}

// ---- veltrano-web as a process ----

class WebProcess {
  public:
    WebProcess(const QStringList& databaseArgs, const QString& errorFile)
    {
        process_.setProcessEnvironment(startEnvironment);
        process_.setStandardErrorFile(errorFile);
        process_.start(QStringLiteral(VELTRANO_BIN_DIR "/veltrano-web"),
                       databaseArgs
                           + QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                         QStringLiteral("--time-zone"),
                                         QString::fromLatin1(kZone)});
        // It prints its address on standard output once it listens.
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(30000)) {
                QFile errors(errorFile);
                errors.open(QIODevice::ReadOnly);
                fail(QStringLiteral("veltrano-web did not start: %1")
                         .arg(QString::fromLocal8Bit(errors.readAll()).trimmed()));
            }
        }
        const QByteArray address = process_.readLine().trimmed(); // http://127.0.0.1:PORT/
        port_ = address.mid(address.lastIndexOf(':') + 1).chopped(1).toInt();
    }
    WebProcess(const WebProcess&) = delete;
    WebProcess& operator=(const WebProcess&) = delete;
    ~WebProcess()
    {
        process_.terminate();
        if (!process_.waitForFinished(10000))
            process_.kill();
    }

    [[nodiscard]] int port() const { return port_; }
    // A field of /proc/PID/status in kB ("VmRSS", "VmHWM").
    [[nodiscard]] long statusKb(const char* field) const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(process_.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray key = QByteArray(field) + ':';
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith(key))
                return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
        return 0;
    }

  private:
    QProcess process_;
    int port_ = 0;
};

httplib::Headers browserHeaders()
{
    return {{"Accept-Encoding", kBrowserEncodings}};
}

// ---- the chart ----

struct ChartAnswer {
    double seconds = 0;
    std::size_t bytes = 0; // the JSON as the page reads it
    std::size_t points = 0;
    bool raw = true;
};

// Seconds and bytes of one GET that must answer 200.
std::pair<double, std::size_t> timedGet(httplib::Client& client, const std::string& path)
{
    const double start = bench::wallSeconds();
    const httplib::Result res = client.Get(path, browserHeaders());
    const double seconds = bench::wallSeconds() - start;
    if (!res || res->status != 200)
        fail(QStringLiteral("%1 failed: %2")
                 .arg(QString::fromStdString(path))
                 .arg(res ? res->status : -1));
    return {seconds, res->body.size()};
}

std::string reportQuery(const Year& year)
{
    return "?serial=" + kSerial.toStdString() + "&sensor=1&from=" + std::to_string(year.fromMs)
           + "&to=" + std::to_string(year.toMs);
}

ChartAnswer askChart(httplib::Client& client, const Year& year)
{
    const std::string path = "/api/chart?serial=" + kSerial.toStdString() + "&sensors=1&from="
                             + std::to_string(year.fromMs) + "&to=" + std::to_string(year.toMs)
                             + "&width=" + std::to_string(kColumns);
    const double start = bench::wallSeconds();
    const httplib::Result res = client.Get(path, browserHeaders());
    ChartAnswer a;
    a.seconds = bench::wallSeconds() - start;
    if (!res || res->status != 200)
        fail(QStringLiteral("the chart failed: %1 %2")
                 .arg(res ? res->status : -1)
                 .arg(res ? QString::fromStdString(res->body) : QString()));
    a.bytes = res->body.size();
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object();
    a.raw = body.value(QLatin1String("raw")).toBool();
    a.points = std::size_t(body.value(QLatin1String("series"))
                               .toArray()
                               .at(0)
                               .toObject()
                               .value(QLatin1String("points"))
                               .toArray()
                               .size());
    return a;
}

double directBuckets(store::Database& db, const Year& year)
{
    const double start = bench::wallSeconds();
    const std::vector<store::RecordBucket> buckets =
        store::recordBuckets(db, kSerial, kSensor, year.wall, kColumns);
    const double seconds = bench::wallSeconds() - start;
    std::int64_t rows = 0;
    for (const store::RecordBucket& b : buckets)
        rows += b.count;
    if (rows != kRows || buckets.size() != std::size_t(kColumns))
        fail(
            QStringLiteral("the buckets hold %1 rows in %2 buckets").arg(rows).arg(buckets.size()));
    return seconds;
}

// ---- the export ----

struct Download {
    double seconds = 0;
    std::size_t bytes = 0;
    std::size_t lines = 0;
};

struct Memory {
    long peakRssKb = 0;
    long hwmKb = 0;
};

Download askExport(httplib::Client& client, const Year& year, const WebProcess& web, Memory& memory)
{
    const std::string path = "/export/records.csv?serial=" + kSerial.toStdString()
                             + "&sensor=1&from=" + std::to_string(year.fromMs)
                             + "&to=" + std::to_string(year.toMs) + "&format=comma";
    std::atomic<bool> running{true};
    std::thread sampler([&] {
        while (running) {
            memory.peakRssKb = std::max(memory.peakRssKb, web.statusKb("VmRSS"));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    Download d;
    const double start = bench::wallSeconds();
    const httplib::Result res =
        client.Get(path, browserHeaders(), [&](const char* data, std::size_t length) {
            d.bytes += length;
            d.lines += std::size_t(std::count(data, data + length, '\n'));
            return true;
        });
    d.seconds = bench::wallSeconds() - start;
    running = false;
    sampler.join();
    memory.hwmKb = web.statusKb("VmHWM");
    if (!res || res->status != 200)
        fail(QStringLiteral("the export failed: %1").arg(res ? res->status : -1));
    if (d.lines != std::size_t(kRows) + 1)
        fail(QStringLiteral("the export holds %1 lines, not a heading and %2 rows")
                 .arg(d.lines)
                 .arg(kRows));
    return d;
}

// The export's rows as the database's own tools print them. This is the reference the
// program is measured against, not a part of it, so its SQL lives here and not in
// src/store: the tools take SQL text, and the values pasted in are the bench's own
// constants.
QByteArray referenceSelect(const store::LocalPeriod& period)
{
    return QStringLiteral("SELECT Rec_Datetime, Rec_Value FROM Records "
                          "WHERE Rec_SyI_Serialnumber = '%1' AND Rec_SeI_Sensornumber = %2 "
                          "AND Rec_Datetime >= '%3' AND Rec_Datetime <= '%4' "
                          "ORDER BY Rec_Datetime, Rec_SensRecSN")
        .arg(kSerial)
        .arg(kSensor)
        .arg(period.from.toString(QString::fromLatin1(kDbTimeFormat)),
             period.to.toString(QString::fromLatin1(kDbTimeFormat)))
        .toUtf8();
}

struct Tool {
    QString program;
    QStringList args;
    QByteArray input;
};

// The sqlcipher tool keyed as a terminal keys it, or psql.
Tool referenceTool(const testsupport::TestDatabase& fresh, const store::LocalPeriod& period)
{
    if (!fresh.schema)
        return {QStringLiteral("sqlcipher"),
                {fresh.db.path()},
                QByteArray("PRAGMA key='")
                    .append(store::kDatabasePassword)
                    .append("';\n.mode csv\n")
                    .append(referenceSelect(period))
                    .append(";\n")};
    return {QStringLiteral("psql"),
            {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
             QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"), fresh.schema->conninfo(),
             QStringLiteral("-c"),
             QString::fromUtf8(QByteArray("\\copy (")
                                   .append(referenceSelect(period))
                                   .append(") TO STDOUT WITH (FORMAT csv)"))},
            {}};
}

Download runTool(const Tool& tool)
{
    QProcess p;
    Download d;
    p.setProcessEnvironment(startEnvironment);
    const double start = bench::wallSeconds();
    p.start(tool.program, tool.args);
    if (!p.waitForStarted(10000))
        fail(QStringLiteral("cannot run %1").arg(tool.program));
    p.write(tool.input);
    p.closeWriteChannel();
    while (p.state() != QProcess::NotRunning || p.bytesAvailable() > 0) {
        p.waitForReadyRead(100);
        const QByteArray chunk = p.readAllStandardOutput();
        d.bytes += std::size_t(chunk.size());
        d.lines += std::size_t(chunk.count('\n'));
    }
    d.seconds = bench::wallSeconds() - start;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        fail(QStringLiteral("%1 failed: %2")
                 .arg(tool.program, QString::fromLocal8Bit(p.readAllStandardError()).trimmed()));
    return d;
}

// ---- a run ----

struct Figures {
    double chart = 0;  // seconds
    double direct = 0; // seconds
    double chartRatio = 0;
    double exportSeconds = 0;
    double reference = 0; // the tool's seconds less its start
    double toolStart = 0;
    double exportSpeedRatio = 0;
    double report = 0; // seconds
    double pdf = 0;    // seconds
};

struct Bench {
    Bench(const QString& database) : fresh(database), terminal(fresh.another())
    {
        const double seconds = storeYear(fresh.db, year);
        std::printf("%s: %lld rows stored through storeRecords in %.2f s (%.0f rows/s)\n",
                    fresh.schema ? "PostgreSQL" : "keyed file", static_cast<long long>(kRows),
                    seconds, double(kRows) / seconds);
        const QStringList address =
            fresh.schema ? QStringList{QStringLiteral("--database"), fresh.schema->conninfo()}
                         : QStringList{QStringLiteral("--data-dir"), fresh.dir.path()};
        chartWeb =
            std::make_unique<WebProcess>(address, logs.filePath(QStringLiteral("chart.err")));
        exportWeb =
            std::make_unique<WebProcess>(address, logs.filePath(QStringLiteral("export.err")));
        startKb = exportWeb->statusKb("VmRSS");
        chartClient = std::make_unique<httplib::Client>("127.0.0.1", chartWeb->port());
        exportClient = std::make_unique<httplib::Client>("127.0.0.1", exportWeb->port());
        for (httplib::Client* c : {chartClient.get(), exportClient.get()}) {
            c->set_keep_alive(true);
            c->set_read_timeout(300, 0);
        }
        store::LocalPeriod empty{year.wall.to, year.wall.from};
        tool = referenceTool(fresh, year.wall);
        emptyTool = referenceTool(fresh, empty);
    }

    Figures round(int index)
    {
        Figures f;
        const ChartAnswer chart = askChart(*chartClient, year);
        f.chart = chart.seconds;
        f.direct = directBuckets(terminal, year);
        f.chartRatio = f.chart / f.direct;
        const auto [reportSeconds, reportSize] =
            timedGet(*chartClient, "/api/report" + reportQuery(year));
        const auto [pdfSeconds, pdfSize] =
            timedGet(*chartClient, "/export/report.pdf" + reportQuery(year));
        f.report = reportSeconds;
        f.pdf = pdfSeconds;
        reportBytes = reportSize;
        pdfBytes = pdfSize;
        const Download exported = askExport(*exportClient, year, *exportWeb, memory);
        const Download reference = runTool(tool);
        const Download started = runTool(emptyTool);
        if (reference.lines != std::size_t(kRows))
            fail(QStringLiteral("the database's CSV holds %1 lines").arg(reference.lines));
        f.exportSeconds = exported.seconds;
        f.toolStart = started.seconds;
        f.reference = std::max(reference.seconds - started.seconds, 1e-6);
        f.exportSpeedRatio = f.reference / f.exportSeconds;
        chartBytes = chart.bytes;
        csvBytes = reference.bytes;
        exportBytes = exported.bytes;
        chartPoints = chart.points;
        chartRaw = chart.raw;
        if (index > 0) {
            std::printf("run %d: chart %.1f ms, buckets %.1f ms: ratio %.3f; export %.1f ms, "
                        "database's CSV %.1f ms (less %.1f ms of the tool's start): speed ratio "
                        "%.3f; export's peak VmRSS %.1f MB\n",
                        index, 1000 * f.chart, 1000 * f.direct, f.chartRatio,
                        1000 * f.exportSeconds, 1000 * f.reference, 1000 * f.toolStart,
                        f.exportSpeedRatio, double(memory.peakRssKb) / 1024);
            std::fflush(stdout);
        }
        return f;
    }

    Year year = theYear();
    testsupport::TestDatabase fresh;
    store::Database terminal;
    QTemporaryDir logs;
    std::unique_ptr<WebProcess> chartWeb;
    std::unique_ptr<WebProcess> exportWeb;
    std::unique_ptr<httplib::Client> chartClient;
    std::unique_ptr<httplib::Client> exportClient;
    Tool tool;
    Tool emptyTool;
    long startKb = 0;
    Memory memory;
    std::size_t chartBytes = 0;
    std::size_t csvBytes = 0;
    std::size_t exportBytes = 0;
    std::size_t chartPoints = 0;
    std::size_t reportBytes = 0;
    std::size_t pdfBytes = 0;
    bool chartRaw = true;
};

// "met", or by how much the figure misses its goal.
QString verdict(bool met, double shortfall)
{
    return met ? QStringLiteral("met")
               : QStringLiteral("missed by %1%").arg(100 * shortfall, 0, 'f', 1);
}

void printTable(const Bench& b, const std::vector<Figures>& all)
{
    const auto med = [&](double Figures::*field) {
        std::vector<double> v;
        for (const Figures& f : all)
            v.push_back(f.*field);
        return bench::median(v);
    };
    const double chartRatio = med(&Figures::chartRatio);
    const double sizeRatio = double(b.csvBytes) / double(b.chartBytes);
    const double speedRatio = med(&Figures::exportSpeedRatio);
    const double hwm = double(b.memory.hwmKb) / 1024;
    const double rowsPerSecond = double(kRows) / med(&Figures::exportSeconds);
    const double referenceRowsPerSecond = double(kRows) / med(&Figures::reference);
    std::printf("\nveltrano-web against the %s, %lld rows of one sensor, median of %zu runs\n",
                b.fresh.schema ? "PostgreSQL database" : "keyed file",
                static_cast<long long>(kRows), all.size());
    std::printf("%-34s %14s %18s %9s %9s  %s\n", "figure", "veltrano-web", "database", "ratio",
                "goal", "result");
    std::printf("%-34s %11.1f ms %15.1f ms %9.3f %9s  %s\n", "chart of the year, 1500 columns",
                1000 * med(&Figures::chart), 1000 * med(&Figures::direct), chartRatio, "<= 1.2",
                qPrintable(verdict(chartRatio <= 1.2, chartRatio / 1.2 - 1)));
    std::printf("%-34s %11.1f kB %12.1f MB CSV %8.0fx %9s  %s\n", "chart answer against all rows",
                double(b.chartBytes) / 1024, megabytes(double(b.csvBytes)), sizeRatio, ">= 50x",
                qPrintable(verdict(sizeRatio >= 50, 1 - sizeRatio / 50)));
    std::printf("%-34s %11.1f ms %15.1f ms %9.3f %9s  %s\n", "CSV export of the year",
                1000 * med(&Figures::exportSeconds), 1000 * med(&Figures::reference), speedRatio,
                ">= 0.8", qPrintable(verdict(speedRatio >= 0.8, 1 - speedRatio / 0.8)));
    std::printf("%-34s %9.0f k/s %13.0f k/s\n", "  rows a second", rowsPerSecond / 1000,
                referenceRowsPerSecond / 1000);
    std::printf("%-34s %11.1f MB %18s %9s %9s  %s\n", "export's memory (VmHWM)", hwm, "", "",
                "< 50 MB", qPrintable(verdict(hwm < 50, hwm / 50 - 1)));
    std::printf("%-34s %11.1f ms %15.1f kB\n", "report of the year (JSON)",
                1000 * med(&Figures::report), double(b.reportBytes) / 1024);
    std::printf("%-34s %11.1f ms %15.1f kB\n", "report of the year (PDF)",
                1000 * med(&Figures::pdf), double(b.pdfBytes) / 1024);
    std::printf("(ratios: the median of the runs' own; chart: %zu points%s, %zu bytes, its "
                "veltrano-web's VmHWM %.1f MB; export %.1f MB; the tool's start %.1f ms, taken "
                "off; the export's veltrano-web before the first export: VmRSS %.1f MB)\n",
                b.chartPoints, b.chartRaw ? ", raw" : "", b.chartBytes,
                double(b.chartWeb->statusKb("VmHWM")) / 1024, megabytes(double(b.exportBytes)),
                1000 * med(&Figures::toolStart), double(b.startKb) / 1024);
}

} // namespace

int main(int argc, char** argv)
{
    // The rows' wall-clock times are built as local times without a zone: under UTC no
    // clock change of this computer's own zone can move them.
    startEnvironment = QProcessEnvironment::systemEnvironment();
    setenv("TZ", "UTC", 1);
    tzset();
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--overview") == 0) {
        fillOverview(QString::fromLocal8Bit(argv[2]));
        return 0;
    }
    const bench::Arguments args = bench::parseArguments(argc, argv);
    if (!bench::databaseReachable(args))
        return 1;
    const int runs = std::max(1, args.number(0, 5));
    Bench b(args.database);
    b.round(0);
    std::vector<Figures> all;
    for (int i = 1; i <= runs; ++i)
        all.push_back(b.round(i));
    printTable(b, all);
    return 0;
}
