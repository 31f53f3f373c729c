// Records ingestion: rows stored per second by the download path against raw
// inserts of the same rows, in the same run, on the keyed file or on PostgreSQL.
//
//   build/ingest_bench [--database CONNINFO] [RUNS] [INPUTS]
//                                          (default 3 runs, 4 inputs; medians at the end)
//
// Each run copies a full 204-page records ring of INPUTS inputs from a unit on the
// in-process bus (virtual time: no wire delays, so the CPU is the limit) with every
// visit step, timed in real time. The rows it stored are then stored again, in half
// pages of the same size, into fresh databases: by store::storeRecords (rows and
// cursor in one transaction, then the checkpoint the download makes after each half
// page; and once more without that checkpoint), and by plain sqlite3 calls (one
// prepared INSERT, one transaction a half page, no cursor). Goal: the download path
// at least half as fast as the raw inserts.
//
// With --database every database is a fresh schema in that PostgreSQL database (libpq
// connection string or URL), the raw inserts are plain libpq calls of the same shape
// (one round trip a row), there is no checkpoint to leave out, and storeRecords' round
// trips to the server a half page are counted: across a network each costs its delay.

#include "download_plant.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <libpq-fe.h>
#include <sqlcipher/sqlite3.h>
#include <vector>

namespace {

constexpr int kFullRingDays = 30;
constexpr std::size_t kHalfPageRows = 101; // 15 + 5 * 17 or 6 * 17 samples

constexpr char kRawInsert[] = "INSERT INTO Records (Rec_SyI_Serialnumber, Rec_SeI_Sensornumber, "
                              "Rec_Datetime, Rec_Value, Rec_Sensortype, Rec_SensRecSN) ";

struct StoredRow {
    int sensor = 0;
    store::RecordRow row;
};

// In the order the download stored them: a table that only ever got inserts keeps
// that order in its row ids (the file) and in its rows' places (PostgreSQL's ctid).
std::vector<StoredRow> storedRows(store::Database& db)
{
    store::Statement q = db.prepare(db.backend() == store::Backend::File
                                        ? "SELECT Rec_SeI_Sensornumber, Rec_Datetime, Rec_Value, "
                                          "Rec_SensRecSN FROM Records ORDER BY rowid"
                                        : "SELECT Rec_SeI_Sensornumber, Rec_Datetime, Rec_Value, "
                                          "Rec_SensRecSN FROM Records ORDER BY ctid");
    std::vector<StoredRow> rows;
    while (q.step())
        rows.push_back({int(q.integer(0)),
                        {QDateTime::fromString(q.text(1), QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                         float(q.real(2)), q.integer(3)}});
    return rows;
}

// The rows cut into half pages: runs of one sensor, at most kHalfPageRows long.
std::vector<std::vector<StoredRow>> halfPages(const std::vector<StoredRow>& rows)
{
    std::vector<std::vector<StoredRow>> pages;
    for (const StoredRow& r : rows) {
        if (pages.empty() || pages.back().size() == kHalfPageRows
            || pages.back().front().sensor != r.sensor)
            pages.emplace_back();
        pages.back().push_back(r);
    }
    return pages;
}

struct StoreRun {
    double seconds = 0;
    double roundTrips = 0; // a half page, on PostgreSQL
};

// `checkpoint`: after each half page, as the download does when the start-up
// compaction went well (the database's checkpoints on); without it, to show its share.
StoreRun storeThroughStore(const sim::UnitConfig& cfg,
                           const std::vector<std::vector<StoredRow>>& pages, bool checkpoint,
                           const QString& database)
{
    testsupport::TestDatabase fresh(database);
    store::Database& db = fresh.db;
    bench::registerUnit(db, cfg);
    db.setCheckpoints(checkpoint);
    const std::int64_t roundTrips = db.roundTrips();
    const double start = bench::wallSeconds();
    for (const auto& page : pages) {
        std::vector<store::RecordRow> rows;
        rows.reserve(page.size());
        for (const StoredRow& r : page)
            rows.push_back(r.row);
        store::storeRecords(db, cfg.serial, page.front().sensor, 0, rows,
                            {{rows.back().number, 0}, rows.back().number});
        store::checkpointPassive(db);
    }
    const double seconds = bench::wallSeconds() - start;
    return {seconds, double(db.roundTrips() - roundTrips) / double(pages.size())};
}

QByteArray dbTime(const StoredRow& r)
{
    return r.row.at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
}

// Plain sqlite3 calls on a keyed database in write-ahead logging.
double storeRawFile(const sim::UnitConfig& cfg, const std::vector<std::vector<StoredRow>>& pages)
{
    testsupport::TestDatabase fresh;
    const QString path = fresh.db.path();
    fresh.db.close();
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_key(db, store::kDatabasePassword, int(sizeof(store::kDatabasePassword) - 1));
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, QByteArray(kRawInsert).append("VALUES (?, ?, ?, ?, ?, ?)").constData(),
                       -1, &insert, nullptr);
    const QByteArray serial = cfg.serial.toUtf8();
    const double start = bench::wallSeconds();
    for (const auto& page : pages) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (const StoredRow& r : page) {
            const QByteArray at = dbTime(r);
            sqlite3_bind_text(insert, 1, serial.constData(), int(serial.size()), SQLITE_STATIC);
            sqlite3_bind_int(insert, 2, r.sensor);
            sqlite3_bind_text(insert, 3, at.constData(), int(at.size()), SQLITE_TRANSIENT);
            sqlite3_bind_double(insert, 4, double(r.row.value));
            sqlite3_bind_int(insert, 5, 0);
            sqlite3_bind_int64(insert, 6, r.row.number);
            if (sqlite3_step(insert) != SQLITE_DONE) {
                std::fprintf(stderr, "raw insert failed: %s\n", sqlite3_errmsg(db));
                std::exit(1);
            }
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    const double seconds = bench::wallSeconds() - start;
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return seconds;
}

// Plain libpq calls: one statement prepared on the server, parameters as text (as the
// store sends them), one transaction a half page.
double storeRawServer(const std::vector<std::vector<StoredRow>>& pages, const QString& database,
                      const QString& serial)
{
    testsupport::TestDatabase fresh(database);
    PGconn* db = PQconnectdb(fresh.schema->conninfo().toUtf8().constData());
    const auto check = [db](PGresult* r, const char* what) {
        if (PQresultStatus(r) != PGRES_COMMAND_OK) {
            std::fprintf(stderr, "raw %s failed: %s\n", what, PQerrorMessage(db));
            std::exit(1);
        }
        PQclear(r);
    };
    if (PQstatus(db) != CONNECTION_OK) {
        std::fprintf(stderr, "raw connection failed: %s\n", PQerrorMessage(db));
        std::exit(1);
    }
    check(PQprepare(db, "insert",
                    QByteArray(kRawInsert).append("VALUES ($1, $2, $3, $4, $5, $6)").constData(), 6,
                    nullptr),
          "prepare");
    const QByteArray serialText = serial.toUtf8();
    const double start = bench::wallSeconds();
    for (const auto& page : pages) {
        check(PQexec(db, "BEGIN"), "BEGIN");
        for (const StoredRow& r : page) {
            const QByteArray sensor = QByteArray::number(r.sensor);
            const QByteArray at = dbTime(r);
            const QByteArray value = QByteArray::number(double(r.row.value), 'g', 17);
            const QByteArray number = QByteArray::number(static_cast<qlonglong>(r.row.number));
            const char* values[] = {
                serialText.constData(), sensor.constData(), at.constData(), value.constData(), "0",
                number.constData()};
            check(PQexecPrepared(db, "insert", 6, values, nullptr, nullptr, 0), "insert");
        }
        check(PQexec(db, "COMMIT"), "COMMIT");
    }
    const double seconds = bench::wallSeconds() - start;
    PQfinish(db);
    return seconds;
}

struct Figures {
    double download = 0; // rows per second
    double store = 0;
    double storeNoCheckpoint = 0; // the keyed file only
    double raw = 0;
    double roundTrips = 0; // of storeRecords a half page, PostgreSQL only
};

Figures runOnce(int index, int inputs, const QString& database)
{
    const sim::UnitConfig cfg = bench::loggingUnit(inputs, kFullRingDays);
    bench::DownloadPlant plant(cfg, database);
    const bench::DrainRun run = plant.drain();
    const std::vector<StoredRow> rows = storedRows(plant.db);
    const auto pages = halfPages(rows);
    const double n = double(rows.size());
    Figures f;
    f.download = n / run.wall;
    const StoreRun stored = storeThroughStore(cfg, pages, true, database);
    f.store = n / stored.seconds;
    f.roundTrips = stored.roundTrips;
    if (database.isEmpty()) {
        f.storeNoCheckpoint = n / storeThroughStore(cfg, pages, false, database).seconds;
        f.raw = n / storeRawFile(cfg, pages);
        std::printf("run %d: %.0f rows in %zu half pages; rows/s: download path %.0f (CPU %.2f s, "
                    "wall %.2f s), storeRecords %.0f (without the checkpoints %.0f), raw inserts "
                    "%.0f; ratios %.3f, %.3f (%.3f)\n",
                    index, n, pages.size(), f.download, run.cpu, run.wall, f.store,
                    f.storeNoCheckpoint, f.raw, f.download / f.raw, f.store / f.raw,
                    f.storeNoCheckpoint / f.raw);
    } else {
        f.raw = n / storeRawServer(pages, database, cfg.serial);
        std::printf("run %d: %.0f rows in %zu half pages on PostgreSQL; rows/s: download path "
                    "%.0f (CPU %.2f s, wall %.2f s), storeRecords %.0f (%.2f round trips a half "
                    "page), raw libpq inserts %.0f; ratios %.3f, %.3f\n",
                    index, n, pages.size(), f.download, run.cpu, run.wall, f.store, f.roundTrips,
                    f.raw, f.download / f.raw, f.store / f.raw);
    }
    std::fflush(stdout);
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bench::Arguments args = bench::parseArguments(argc, argv);
    if (!bench::databaseReachable(args))
        return 1;
    const int runs = std::max(1, args.number(0, 3));
    const int inputs = std::clamp(args.number(1, 4), 1, 20);
    std::vector<double> downloadRatio;
    std::vector<double> storeRatio;
    std::vector<double> noCheckpointRatio;
    std::vector<double> raw;
    std::vector<double> store;
    std::vector<double> roundTrips;
    for (int i = 1; i <= runs; ++i) {
        const Figures f = runOnce(i, inputs, args.database);
        downloadRatio.push_back(f.download / f.raw);
        storeRatio.push_back(f.store / f.raw);
        noCheckpointRatio.push_back(f.storeNoCheckpoint / f.raw);
        raw.push_back(f.raw);
        store.push_back(f.store);
        roundTrips.push_back(f.roundTrips);
    }
    if (args.database.isEmpty())
        std::printf("median of %d: download path / raw inserts %.3f (goal >= 0.5), "
                    "storeRecords / raw inserts %.3f (without the checkpoint after each half page "
                    "%.3f), storeRecords %.0f rows/s, raw %.0f rows/s\n",
                    runs, bench::median(downloadRatio), bench::median(storeRatio),
                    bench::median(noCheckpointRatio), bench::median(store), bench::median(raw));
    else
        std::printf("median of %d on PostgreSQL: download path / raw inserts %.3f (goal >= 0.5), "
                    "storeRecords / raw inserts %.3f, storeRecords %.0f rows/s in %.2f round "
                    "trips a half page, raw %.0f rows/s\n",
                    runs, bench::median(downloadRatio), bench::median(storeRatio),
                    bench::median(store), bench::median(roundTrips), bench::median(raw));
    return 0;
}
