#include "app/headless_face.h"

#include <gtest/gtest.h>

namespace {

struct Printed {
    Printed() : face([this](const QString& line) { lines << line; }) {}
    app::HeadlessFace face;
    QStringList lines;
};

TEST(HeadlessFace, PrintsBoxesAsTitleAndTextWithRealLineBreaks)
{
    Printed p;
    p.face.message(QStringLiteral("VELTRANO Server plus"), QStringLiteral("πρώτη\r\nδεύτερη"),
                   schedule::Icon::Critical);
    EXPECT_TRUE(p.face.ask(QStringLiteral("Αλλαγή ρυθμίσεων"), QStringLiteral("Συνέχεια ;"),
                           schedule::Icon::Warning));
    p.face.report(QStringLiteral("Η θύρα COM3 δεν ανοίγει"));
    EXPECT_EQ(p.lines,
              (QStringList{QStringLiteral("VELTRANO Server plus: πρώτη\nδεύτερη"),
                           QStringLiteral("Αλλαγή ρυθμίσεων: Συνέχεια ;"),
                           QStringLiteral("VELTRANO Server plus: Η θύρα COM3 δεν ανοίγει")}));
}

TEST(HeadlessFace, PrintsEachChangeOfTheStatusLineOnce)
{
    Printed p;
    p.face.setStatus(QStringLiteral("Αποσύνδεση. Παρακαλώ περιμένετε"));
    p.face.setStatus(QStringLiteral("Αποσύνδεση. Παρακαλώ περιμένετε"));
    p.face.setStatus(QString());
    p.face.setStatus(QStringLiteral("Τερματισμός. Παρακαλώ περιμένετε"));
    EXPECT_EQ(p.lines, (QStringList{QStringLiteral("status: Αποσύνδεση. Παρακαλώ περιμένετε"),
                                    QStringLiteral("status: Τερματισμός. Παρακαλώ περιμένετε")}));
    EXPECT_EQ(p.face.status(), QStringLiteral("Τερματισμός. Παρακαλώ περιμένετε"));
}

TEST(HeadlessFace, KeepsWhatTheEngineReadsBack)
{
    Printed p;
    EXPECT_EQ(p.face.connectCaption(), QStringLiteral("Σύνδεση"));
    EXPECT_EQ(p.face.detectCaption(), QStringLiteral("Αναζήτηση συστημάτων"));
    EXPECT_FALSE(p.face.connectEnabled());
    p.face.setConnectCaption(QStringLiteral("Αποσύνδεση"));
    p.face.setConnectEnabled(true);
    EXPECT_EQ(p.face.connectCaption(), QStringLiteral("Αποσύνδεση"));
    EXPECT_TRUE(p.face.connectEnabled());

    p.face.setGridRowCount(2);
    p.face.setGridCell(1, 8, QStringLiteral("ΝΑΙ"));
    p.face.setGridCell(2, 0, QStringLiteral("outside"));
    p.face.setGridCell(0, 9, QStringLiteral("outside"));
    EXPECT_EQ(p.face.gridRowCount(), 2);
    EXPECT_EQ(p.face.gridCell(1, 8), QStringLiteral("ΝΑΙ"));
    EXPECT_EQ(p.face.gridCell(0, 8), QString());
    EXPECT_EQ(p.face.gridCell(5, 0), QString());
    p.face.setGridRowCount(1);
    EXPECT_EQ(p.face.gridRowCount(), 1);
    EXPECT_TRUE(p.lines.isEmpty());
}

TEST(HeadlessFace, PrintsAUnitGoingOnAndOffLine)
{
    Printed p;
    p.face.setGridRowCount(1);
    p.face.setGridCell(0, 0, QStringLiteral("A1000001"));
    p.face.setGridCell(0, 4, QStringLiteral("3"));
    p.face.setGridCell(0, 8, QStringLiteral("ΟΧΙ"));
    p.face.setGridCell(0, 8, QStringLiteral("ΝΑΙ"));
    p.face.setGridCell(0, 8, QStringLiteral("ΝΑΙ"));
    p.face.setGridCell(0, 8, QStringLiteral("ΟΧΙ"));
    EXPECT_EQ(p.lines, (QStringList{QStringLiteral("A1000001 (COM3): ΝΑΙ"),
                                    QStringLiteral("A1000001 (COM3): ΟΧΙ")}));
}

TEST(HeadlessFace, QuitRecordsTheStatusAndCallsTheHandler)
{
    Printed p;
    int handled = -1;
    p.face.setQuitHandler([&handled](int code) { handled = code; });
    EXPECT_FALSE(p.face.exitStatus());
    p.face.quit(0);
    EXPECT_EQ(p.face.exitStatus(), 0);
    EXPECT_EQ(handled, 0);
}

} // namespace
