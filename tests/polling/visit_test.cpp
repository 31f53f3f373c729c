#include "link/unit_commands.h"
#include "polling/visit.h"

#include "face/texts.h"
#include "support/rig.h"

#include <gtest/gtest.h>

namespace {
namespace link = veltrano::link;
}

namespace {

using link::Result;
using testsupport::Rig;

const QString kUnitA = QStringLiteral("A1000001");
const QString kUnitB = QStringLiteral("A1000002");

// Steps that return scripted results and record that they ran.
struct Script {
    std::vector<QString> ran;

    polling::VisitStep step(const char* name, Result result, bool failureEndsVisit = true)
    {
        return {QString::fromLatin1(name),
                [this, name, result](polling::VisitContext&) {
                    ran.push_back(QString::fromLatin1(name));
                    return result;
                },
                failureEndsVisit};
    }
};

struct VisitCase {
    const char* name;
    Result requests; // the terminal-requests step: its failures do not count
    Result status;
    Result sensors;
    int expectedStatus;
    int stepsRun;
};

class VisitTable : public ::testing::TestWithParam<VisitCase> {};

TEST_P(VisitTable, StatusAndStepsRun)
{
    const VisitCase& c = GetParam();
    Rig r;
    r.addUnit(1, kUnitA);
    Script script;
    r.poller.setSteps({script.step("requests", c.requests, false), script.step("status", c.status),
                       script.step("sensors", c.sensors)});

    r.engine.connect();

    EXPECT_EQ(r.online(kUnitA), c.expectedStatus);
    EXPECT_EQ(r.face.gridCell(0, 8),
              face::text::onlineWord(static_cast<face::Online>(c.expectedStatus)));
    EXPECT_EQ(static_cast<int>(script.ran.size()), c.stepsRun);
}

INSTANTIATE_TEST_SUITE_P(
    Results, VisitTable,
    ::testing::Values(
        VisitCase{"allGood", Result::Ok, Result::Ok, Result::Ok, 1, 3},
        VisitCase{"requestFailureOnlyReported", Result::Failed, Result::Ok, Result::Ok, 1, 3},
        VisitCase{"requestUnitProgramming", Result::UnitProgramming, Result::Ok, Result::Ok, 1, 3},
        VisitCase{"noAnswerEndsVisit", Result::Ok, Result::NoAnswer, Result::Ok, 0, 2},
        VisitCase{"failedEndsVisit", Result::Ok, Result::Failed, Result::Ok, 0, 2},
        VisitCase{"notSupportedEndsVisit", Result::Ok, Result::NotSupported, Result::Ok, 0, 2},
        VisitCase{"programming", Result::Ok, Result::UnitProgramming, Result::Ok, 2, 2},
        VisitCase{"lastStepFails", Result::Ok, Result::Ok, Result::Failed, 0, 3}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(OnlineWord, ShowsTheThreeStates)
{
    EXPECT_EQ(face::text::onlineWord(face::Online::No), QStringLiteral("ΟΧΙ"));
    EXPECT_EQ(face::text::onlineWord(face::Online::Yes), QStringLiteral("ΝΑΙ"));
    EXPECT_EQ(face::text::onlineWord(face::Online::Programming), QStringLiteral("ΠΡΟΓΡΑΜΜΑΤΙΣΜΟΣ"));
}

TEST(VisitContext, CarriesTheUnitItsLineAndItsPlace)
{
    Rig r;
    r.addUnit(1, kUnitA);
    sim::Unit& second = r.addUnit(2, kUnitB);
    std::vector<std::tuple<QString, int, int>> seen;
    r.poller.setSteps({{QStringLiteral("look"), [&](polling::VisitContext& c) {
                            seen.emplace_back(c.unit.serialNumber, c.index, c.versionNumber);
                            // The line is the unit's own.
                            const link::Reply<link::Identity> identity = link::readIdentity(c.line);
                            EXPECT_EQ(identity.result, Result::Ok);
                            EXPECT_EQ(identity.value.serial, c.unit.serialNumber);
                            EXPECT_FALSE(c.facts.downloadsBlocked);
                            return Result::Ok;
                        }}});
    r.engine.connect();

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_tuple(kUnitA, 0, 122));
    EXPECT_EQ(seen[1], std::make_tuple(kUnitB, 1, 122));
    EXPECT_EQ(second.commandsReceived(), std::vector<int>({7, 7}));
}

TEST(VisitContext, StepsSeeRowChangesOfEarlierCycles)
{
    Rig r;
    r.addUnit(1, kUnitA);
    QString name;
    r.poller.setSteps({{QStringLiteral("name"), [&](polling::VisitContext& c) {
                            name = c.unit.name;
                            return Result::Ok;
                        }}});
    r.engine.connect();
    r.t.db.prepare("UPDATE Systems_Info SET SyI_Systemname = ? WHERE SyI_Serialnumber = ?")
        .bind(1, QStringLiteral("Ψυγείο 2"))
        .bind(2, kUnitA)
        .run();
    r.nextCycle();
    EXPECT_EQ(name, QStringLiteral("Ψυγείο 2"));
}

// A database error ends the visit it met, and is reported once; the unit's answer to
// the status question decides how it stands, whatever the database's trouble.
TEST(Visit, DatabaseErrorInAStepEndsThatVisitOnlyAndIsReportedOnce)
{
    const struct {
        sim::Fault afterTheError;
        int online;
        const char* shown;
    } cases[] = {
        {sim::Fault::None, 1, "ΝΑΙ"},
        {sim::Fault::Programming, 2, "ΠΡΟΓΡΑΜΜΑΤΙΣΜΟΣ"},
        {sim::Fault::NoAnswer, 0, "ΟΧΙ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(sim::faultName(c.afterTheError).toStdString());
        Rig r;
        sim::Unit& a = r.addUnit(1, kUnitA);
        r.addUnit(2, kUnitB);
        r.poller.setSteps({{QStringLiteral("store"), [&](polling::VisitContext& p) {
                                if (p.index == 0) {
                                    a.setFault(c.afterTheError);
                                    p.db.exec("INSERT INTO Nowhere VALUES (1)");
                                }
                                return Result::Ok;
                            }}});

        r.engine.connect();
        r.nextCycle();

        EXPECT_EQ(r.online(kUnitA), c.online);
        EXPECT_EQ(r.face.gridCell(0, 8), QString::fromUtf8(c.shown));
        EXPECT_EQ(r.online(kUnitB), 1);
        const QStringList database = r.face.reports.filter(QStringLiteral("Nowhere"));
        EXPECT_EQ(database.size(), 1) << r.face.reports.join('\n').toStdString();
        EXPECT_EQ(r.face.reports.size() - database.size(), c.online == 0 ? 1 : 0)
            << "a silent unit is reported as such";
        EXPECT_TRUE(r.timers.isActive(schedule::TimerId::SystemScan));
    }
}

TEST(Visit, TellsWhatEachUnitStoredInOneLineAndNothingWhenNothingWasStored)
{
    Rig r;
    r.addUnit(1, kUnitA);
    r.addUnit(2, kUnitB);
    r.poller.setSteps({{QStringLiteral("count"), [&](polling::VisitContext& c) {
                            if (c.index == 0) {
                                c.counts.events += 120;
                                c.counts.records += 3400;
                                c.counts.requests += 2;
                            }
                            return Result::Ok;
                        }}});
    r.face.status = QStringLiteral("before");

    r.engine.connect();

    EXPECT_EQ(r.face.status, QStringLiteral("A1000001: 120 events, 3400 records, 2 requests"));
    EXPECT_EQ(polling::storedSummary(kUnitB, {}),
              QStringLiteral("A1000002: 0 events, 0 records, 0 requests"));
}

} // namespace
