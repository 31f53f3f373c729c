// The engine's copy of the table: the face hears of every change, rows outside the
// table are ignored, and the stop sequence's "all off line" reaches every row.

#include "face/problems.h"
#include "face/unit_board.h"

#include <gtest/gtest.h>

namespace {

// Fake table that records what the board sends. Full listings replace shown and are counted, while
// single-row updates are written into shown and their row numbers kept in order. showUnit uses
// at(), so a row the board failed to filter out would throw and fail the test rather than be
// written anywhere.
struct Table final : face::UnitTable {
    void showUnits(const std::vector<face::UnitRow>& rows) override
    {
        shown = rows;
        ++listings;
    }
    void showUnit(int row, const face::UnitRow& unit) override
    {
        shown.at(static_cast<std::size_t>(row)) = unit;
        changed.push_back(row);
    }
    std::vector<face::UnitRow> shown;
    std::vector<int> changed;
    int listings = 0;
};

face::UnitRow unit(const char* serial, face::Online online)
{
    face::UnitRow row;
    row.serial = QString::fromLatin1(serial);
    row.online = online;
    return row;
}

// After one show, setName on row 0 reports change 0, rows 5 and -1 are dropped with no call at
// all, and setAllOffline reports rows 0 and 1, hence {0, 0, 1} and a single listing. Rows that
// were Yes and Programming both end as No, and the table's copy still equals the board's.
TEST(UnitBoard, TellsTheTableOfEveryChangeAndKeepsItsOwnCopy)
{
    Table table;
    face::UnitBoard board(table);
    board.show({unit("A1", face::Online::Yes), unit("A2", face::Online::Programming)});
    board.setName(0, QStringLiteral("Ψυγείο"));
    board.setOnline(5, face::Online::Yes);
    board.setOnline(-1, face::Online::Yes);
    board.setAllOffline();

    EXPECT_EQ(table.listings, 1);
    EXPECT_EQ(table.changed, (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(table.shown, board.rows());
    ASSERT_EQ(board.size(), 2);
    EXPECT_EQ(board.rows()[0].name, QStringLiteral("Ψυγείο"));
    EXPECT_EQ(board.rows()[0].online, face::Online::No);
    EXPECT_EQ(board.rows()[1].online, face::Online::No);
}

struct Reports final : face::Messages {
    void message(const QString&, const QString&, face::Icon) override {}
    bool ask(const QString&, const QString&, face::Icon) override { return true; }
    void report(const QString& text) override { texts << text; }
    QStringList texts;
};

// The second identical unitSilent report is not passed on, the database problem is, and clear()
// lets the first one through again; the port number 3 appears in the text as COM3.
TEST(ProblemLog, ShowsEachProblemOnceUntilCleared)
{
    Reports reports;
    face::ProblemLog log(reports);
    log.report(face::unitSilent(3, QStringLiteral("A1")));
    log.report(face::unitSilent(3, QStringLiteral("A1")));
    log.report(face::databaseProblem(QStringLiteral("disk I/O error")));
    log.clear();
    log.report(face::unitSilent(3, QStringLiteral("A1")));
    EXPECT_EQ(reports.texts,
              (QStringList{QStringLiteral("Το σύστημα A1 στη θύρα COM3 δεν απαντά"),
                           QStringLiteral("Πρόβλημα στη βάση δεδομένων: disk I/O error"),
                           QStringLiteral("Το σύστημα A1 στη θύρα COM3 δεν απαντά")}));
}

} // namespace
