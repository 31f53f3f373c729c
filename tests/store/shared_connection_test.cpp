// One connection shared by threads: the serial lines' workers store their half pages
// through it while the main thread serves the terminals, and no thread's statements
// land in another's transaction.

#include "store/logs.h"
#include "support/rows.h"
#include "support/test_database.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace store {
namespace {

const QDateTime kAt{QDate(2026, 6, 1), QTime(0, 0)};

// Half pages of `rows` records each, every one stored with the cursor that counts it.
void storeHalfPages(Database& db, const QString& serial, int halfPages, int rows)
{
    std::int64_t number = 0;
    for (int h = 1; h <= halfPages; ++h) {
        std::vector<RecordRow> page;
        for (int r = 0; r < rows; ++r) {
            ++number;
            page.push_back({kAt.addSecs(60 * number), 20.0f, number});
        }
        storeRecords(db, serial, 1, 0, page, {{h, 0}, number});
    }
}

TEST(SharedConnection, ThreadsTransactionsNeverMix)
{
    testsupport::TestDatabase t;
    const std::vector<QString> serials{QStringLiteral("A1"), QStringLiteral("B2"),
                                       QStringLiteral("C3")};
    for (const QString& serial : serials)
        testsupport::addSensor(t.db, serial, 1, true, 0, 0);
    constexpr int kHalfPages = 40;
    constexpr int kRows = 20;

    std::atomic<int> writing{static_cast<int>(serials.size())};
    std::vector<std::thread> lines;
    for (const QString& serial : serials)
        lines.emplace_back([&, serial] {
            storeHalfPages(t.db, serial, kHalfPages, kRows);
            --writing;
        });
    // Meanwhile a reader sees each unit's rows and cursor agree, whatever it catches.
    int mismatches = 0;
    while (writing > 0) {
        Transaction read(t.db);
        for (const QString& serial : serials) {
            Statement rows =
                t.db.prepare("SELECT COUNT(*) FROM Records WHERE Rec_SyI_Serialnumber = ?");
            rows.bind(1, serial);
            rows.step();
            const std::int64_t stored = rows.integer(0);
            if (stored != unitOnRecord(t.db, serial).recordsFiles.at(0).cursor.lastNumber)
                ++mismatches;
        }
    }
    for (std::thread& line : lines)
        line.join();

    EXPECT_EQ(mismatches, 0);
    for (const QString& serial : serials) {
        EXPECT_EQ(unitOnRecord(t.db, serial).recordsFiles.at(0).cursor.lastNumber,
                  kHalfPages * kRows);
        Statement rows = t.db.prepare("SELECT COUNT(DISTINCT Rec_SensRecSN) FROM Records "
                                      "WHERE Rec_SyI_Serialnumber = ?");
        rows.bind(1, serial);
        rows.step();
        EXPECT_EQ(rows.integer(0), kHalfPages * kRows) << serial.toStdString();
    }
}

// A failed transaction of one thread rolls back its own work only.
TEST(SharedConnection, OneThreadsFailureLeavesTheOthersWork)
{
    testsupport::TestDatabase t;
    testsupport::addSensor(t.db, QStringLiteral("A1"), 1, true, 0, 0);
    std::thread failing([&] {
        // No sensor row for this unit: the cursor cannot be moved, nothing is kept.
        for (int i = 0; i < 20; ++i)
            EXPECT_THROW(storeRecords(t.db, QStringLiteral("Z9"), 1, 0, {{kAt, 1.0f, i + 1}},
                                      {{1, 0}, i + 1}),
                         StoreError);
    });
    storeHalfPages(t.db, QStringLiteral("A1"), 20, 5);
    failing.join();

    EXPECT_EQ(t.db.scalar("SELECT COUNT(*) FROM Records WHERE Rec_SyI_Serialnumber = 'Z9'"), 0);
    EXPECT_EQ(t.db.scalar("SELECT COUNT(*) FROM Records WHERE Rec_SyI_Serialnumber = 'A1'"), 100);
}

} // namespace
} // namespace store
