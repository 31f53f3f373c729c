// Renaming a unit and its inputs: exactly the named row, any text, and a clear
// answer when the row does not exist.

#include "store/names.h"

#include "store/systems.h"
#include "support/rows.h"
#include "support/terminal_requests.h"
#include "support/test_database.h"

#include <gtest/gtest.h>

namespace {

const QString kUnitA = QStringLiteral("A1000001");
const QString kUnitB = QStringLiteral("A1000002");

struct Units {
    Units()
    {
        for (const QString& serial : {kUnitA, kUnitB}) {
            store::RegisteredUnit row;
            row.serialNumber = serial;
            row.name = QStringLiteral("Σύστημα");
            store::writeRegisteredUnit(t.db, row);
            for (int n = 1; n <= 2; ++n) {
                testsupport::addSensor(t.db, serial, n, true, 0, 0);
                testsupport::addMainsInput(t.db, serial, n, QStringLiteral("Τάση"));
            }
        }
    }
    testsupport::TestDatabase t;
};

TEST(Names, EachSetterChangesOnlyItsRow)
{
    Units u;
    const QString odd = QStringLiteral("x'); DELETE FROM Sensors_Info; --\"");

    EXPECT_TRUE(store::setSystemName(u.t.db, kUnitB, odd));
    EXPECT_TRUE(store::setSensorName(u.t.db, kUnitA, 2, odd));
    EXPECT_TRUE(store::setMainsName(u.t.db, kUnitA, 1, QString()));

    const QStringList names = testsupport::allNames(u.t.db);
    EXPECT_EQ(
        names,
        QStringList(
            {QStringLiteral("A1000001/mains/1="), QStringLiteral("A1000001/mains/2=Τάση"),
             QStringLiteral("A1000001/sensor/1=NULL"), QStringLiteral("A1000001/sensor/2=") + odd,
             QStringLiteral("A1000001/system/0=Σύστημα"), QStringLiteral("A1000002/mains/1=Τάση"),
             QStringLiteral("A1000002/mains/2=Τάση"), QStringLiteral("A1000002/sensor/1=NULL"),
             QStringLiteral("A1000002/sensor/2=NULL"),
             QStringLiteral("A1000002/system/0=") + odd}));
}

TEST(Names, MissingRowsChangeNothing)
{
    Units u;
    const QStringList before = testsupport::allNames(u.t.db);

    EXPECT_FALSE(store::setSystemName(u.t.db, QStringLiteral("A1000009"), QStringLiteral("x")));
    EXPECT_FALSE(store::setSensorName(u.t.db, kUnitA, 3, QStringLiteral("x")));
    EXPECT_FALSE(store::setMainsName(u.t.db, kUnitA, 0, QStringLiteral("x")));

    EXPECT_EQ(testsupport::allNames(u.t.db), before);
}

} // namespace
