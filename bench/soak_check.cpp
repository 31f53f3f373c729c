// The comparison at the end of bench/soak.sh: a database against the memory of the
// veltrano-sim unit it was copied from.
//
//   build/soak_check DATA_DIR SERIAL INPUTS INTERVAL EVENTS HISTORY FROM_MS TO_MS
//
// INPUTS, INTERVAL (minutes), EVENTS (minutes) and HISTORY (days) as given to
// veltrano-sim; FROM_MS and TO_MS: the epoch milliseconds before and after it started.
// Prints rows, lost, duplicated and wrong rows per file and in all; exit status 0
// when nothing is lost, duplicated or wrong and the copy reached the unit's write
// position (the server is still running: what the unit writes meanwhile is copied
// within a cycle), 1 otherwise, 2 bad usage.

#include "store/database.h"
#include "store/schema.h"
#include "support/download_rows.h"
#include "support/simulated_memory.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <cstdio>

namespace {

void print(const char* what, const testsupport::MemoryComparison& c)
{
    std::printf("%-10s %s\n", what, qPrintable(c.summary()));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 9) {
        std::fprintf(stderr, "usage: soak_check DATA_DIR SERIAL INPUTS INTERVAL EVENTS HISTORY "
                             "FROM_MS TO_MS\n");
        return 2;
    }
    const QStringList args = app.arguments();
    sim::UnitConfig cfg;
    cfg.serial = args[2];
    testsupport::useInputs(cfg, args[3].toInt());
    cfg.loggingMinutes = args[4].toInt();
    cfg.eventMinutes = args[5].toInt();
    cfg.historyDays = args[6].toInt();
    const std::int64_t fromMs = args[7].toLongLong();
    const std::int64_t toMs = args[8].toLongLong();

    store::Database db =
        store::Database::open(QDir(args[1]).filePath(QString::fromLatin1(store::kDatabaseFile)));
    const QDateTime start =
        testsupport::historyStart(testsupport::recordRows(db, cfg.serial, 1), cfg, fromMs, toMs);
    int lost = 0;
    int duplicated = 0;
    int wrong = 0;
    const auto add = [&](const char* what, const testsupport::MemoryComparison& c) {
        print(what, c);
        lost += c.lost;
        duplicated += c.duplicated;
        wrong += c.wrong;
    };
    for (int input = 1; input <= testsupport::inputsInUse(cfg); ++input) {
        const QByteArray what = "input " + QByteArray::number(input);
        add(what.constData(), testsupport::compareRecords(
                                  testsupport::recordRows(db, cfg.serial, input), cfg, start));
    }
    if (cfg.eventMinutes > 0)
        add("events",
            testsupport::compareEvents(testsupport::eventRows(db, cfg.serial), cfg, start));
    // A running server copies what the unit wrote since within a cycle (10 s at most).
    bool complete = false;
    for (int tries = 0; tries < 100 && !complete; ++tries) {
        complete = testsupport::copiedEverything(db, cfg.serial, testsupport::inputsInUse(cfg));
        if (!complete)
            QThread::msleep(200);
    }
    std::printf("lost %d, duplicated %d, wrong %d; copy %s\n", lost, duplicated, wrong,
                complete ? "complete" : "NOT complete");
    return lost == 0 && duplicated == 0 && wrong == 0 && complete ? 0 : 1;
}
