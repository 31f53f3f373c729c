#include "app/headless_face.h"

#include <QStringList>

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
                   face::Icon::Critical);
    EXPECT_TRUE(p.face.ask(QStringLiteral("Αλλαγή ρυθμίσεων"), QStringLiteral("Συνέχεια ;"),
                           face::Icon::Warning));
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
}

face::UnitRow unitOn(int comPort, face::Online online)
{
    face::UnitRow row;
    row.serial = QStringLiteral("A1000001");
    row.commPort = comPort;
    row.online = online;
    return row;
}

TEST(HeadlessFace, PrintsAUnitGoingOnAndOffLineButNotItsListing)
{
    Printed p;
    p.face.showUnits({unitOn(3, face::Online::No)});
    p.face.showUnit(0, unitOn(3, face::Online::Yes));
    p.face.showUnit(0, unitOn(3, face::Online::Yes));
    p.face.showUnit(0, unitOn(3, face::Online::Programming));
    p.face.showUnit(0, unitOn(3, face::Online::No));
    p.face.showUnit(1, unitOn(3, face::Online::Yes)); // outside the table
    p.face.showControls({});
    EXPECT_EQ(p.lines, (QStringList{QStringLiteral("A1000001 (COM3): ΝΑΙ"),
                                    QStringLiteral("A1000001 (COM3): ΠΡΟΓΡΑΜΜΑΤΙΣΜΟΣ"),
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
