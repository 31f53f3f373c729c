// The procedure's steps for a unit named by its serial number, as the headless
// service runs them: the block saved as read, and a block from elsewhere written with
// the unit's own carried-over bytes.

#include "settings/procedure.h"

#include "settings/population.h"
#include "settings/validation.h"
#include "store/change_history.h"
#include "support/change_history_rows.h"
#include "support/rig.h"
#include "support/scripted_dialogs.h"
#include "support/settings_images.h"
#include "support/settings_rows.h"

#include <gtest/gtest.h>

namespace {
namespace link = veltrano::link;
}

namespace {

using settings::Outcome;

const QString kCode = QStringLiteral("20061975");
const QString kSerial = QStringLiteral("A1000001");

// Registers and attaches one unit at address 2 on the simulated bus, with the realistic
// twenty-input image installed in it. procedure takes the rig's database, engine, face, bus and
// clock, which the base builds before any member. The body runs after every member is built, so
// installed is already set when it is handed to setImage.
struct ServiceRig : testsupport::Rig {
    ServiceRig() : procedure({t.db, engine, face, bus, clock})
    {
        const sim::UnitConfig cfg = testsupport::unitConfig(kSerial);
        testsupport::registerWithInputs(t.db, testsupport::registration(cfg, 2));
        unit = &bus.attach(2, cfg);
        unit->settings().setImage(installed);
    }

    settings::Procedure procedure;
    testsupport::ScriptedDialogs progress;
    sim::Unit* unit = nullptr;
    const settings::Image installed = testsupport::realLookingImage(settings::Layout::TwentyInputs);
};

// readUnit gets the serial and code directly, with no code dialog. A clean read returns the
// installed block as it is, shows no message, and leaves the window enabled and the link inactive.
// The 17 commands and 18 progress steps are exact counts, so any added or dropped exchange changes
// them.
TEST(SettingsService, ReadsTheBlockAsTheUnitDeliversIt)
{
    ServiceRig r;
    settings::Image block{};
    EXPECT_EQ(r.procedure.readUnit(kSerial, kCode, r.progress, &block), Outcome::Read);
    EXPECT_EQ(block, r.installed);
    EXPECT_TRUE(r.face.messages.empty());
    EXPECT_EQ(r.unit->commandsReceived().size(), 17u);
    EXPECT_EQ(r.progress.progress.size(), 18);
    EXPECT_TRUE(r.face.controls.windowEnabled);
    EXPECT_FALSE(r.engine.linkActive());
}

// One refused read: the serial and code passed to readUnit, an optional edit of the rig before the
// call, the expected outcome, the single message, and the number of commands the unit must have
// received.
struct RefusedRead {
    const char* what;
    QString serial;
    QString code;
    std::function<void(ServiceRig&)> prepare;
    Outcome outcome;
    QString message; // empty: none
    std::size_t commands;
};

class ServiceReadRefused : public ::testing::TestWithParam<RefusedRead> {};

TEST_P(ServiceReadRefused, SendsNoMoreThanItMustAndSaysWhy)
{
    const RefusedRead& c = GetParam();
    ServiceRig r;
    if (c.prepare)
        c.prepare(r);
    settings::Image block{};
    EXPECT_EQ(r.procedure.readUnit(c.serial, c.code, r.progress, &block), c.outcome) << c.what;
    QStringList texts;
    for (const auto& m : r.face.messages)
        texts << m.title + QStringLiteral(": ") + m.text;
    // Messages are joined as 'title: text' so that each one is compared as a single string, in the
    // same form the table builds.
    EXPECT_EQ(texts, c.message.isEmpty() ? QStringList{} : QStringList{c.message}) << c.what;
    EXPECT_EQ(r.unit->commandsReceived().size(), c.commands) << c.what;
    EXPECT_TRUE(r.face.controls.windowEnabled);
}

// A malformed code is refused before the port opens, with 0 commands. A wrong code stops after 2
// commands and is not asked for again. A unit that reports another serial stops after 1 command,
// and the message names address 2.
INSTANTIATE_TEST_SUITE_P(
    Table, ServiceReadRefused,
    ::testing::Values(
        RefusedRead{
            "unknown unit", QStringLiteral("Z9999999"), kCode, {}, Outcome::NoSuchUnit, {}, 0},
        RefusedRead{"unit not in use",
                    kSerial,
                    kCode,
                    [](ServiceRig& r) {
                        // Clears the used flag of the stored registration, so the unit is known
                        // but out of use. It is refused as NoSuchUnit with nothing sent, just like
                        // an unknown serial.
                        auto row = *store::findRegisteredUnit(r.t.db, kSerial);
                        row.used = false;
                        store::writeRegisteredUnit(r.t.db, row);
                    },
                    Outcome::NoSuchUnit,
                    {},
                    0},
        RefusedRead{"code of three digits",
                    kSerial,
                    QStringLiteral("123"),
                    {},
                    Outcome::Failed,
                    settings::kInvalidCodeTitle + ": " + settings::kInvalidCode,
                    0},
        RefusedRead{"wrong code: not asked again",
                    kSerial,
                    QStringLiteral("1234"),
                    {},
                    Outcome::Failed,
                    settings::kSettingsTitle + ": " + settings::kWrongCode,
                    2},
        RefusedRead{"another unit on the port", kSerial, kCode,
                    [](ServiceRig& r) { r.unit->setReportedSerial(QStringLiteral("A1000002")); },
                    Outcome::Failed,
                    settings::kSettingsTitle + ": " + settings::otherSerialMessage(2), 1}));

// The unit must keep its own carried-over bytes. readBack rebuilds the block from the moved
// block's contents on top of the installed one. The stored image therefore takes the system number
// 99 from the moved block and every carried-over byte from the installed image.
TEST(SettingsService, WritesABlockFromElsewhereWithTheUnitsCarriedOverBytes)
{
    ServiceRig r;
    // The configuration of another unit: another number, name and carried-over bytes.
    settings::Image moved = r.installed;
    const settings::LayoutMap& m = settings::mapOf(settings::Layout::TwentyInputs);
    moved[std::size_t(m.systemNumber)] = 99;
    for (int n = 0; n < m.carriedOverCount; ++n)
        moved[std::size_t(m.carriedOver[std::size_t(n)])] = 0xEE;
    settings::seal(moved, settings::Layout::TwentyInputs);

    EXPECT_EQ(r.procedure.writeUnit(kSerial, kCode, moved, r.progress), Outcome::Written);
    EXPECT_TRUE(r.face.messages.empty());
    const settings::Image stored = r.unit->settings().image();
    EXPECT_EQ(stored, *settings::readBack(settings::populate(moved, "VELTRANO-1C"), r.installed));
    EXPECT_EQ(stored[std::size_t(m.systemNumber)], 99);
    for (int n = 0; n < m.carriedOverCount; ++n) {
        const auto at = std::size_t(m.carriedOver[std::size_t(n)]);
        EXPECT_EQ(stored[at], r.installed[at]) << n;
    }
    // The registration follows the written block: its location number becomes the new system
    // number.
    EXPECT_EQ(store::findRegisteredUnit(r.t.db, kSerial)->locationNumber, 99);
    EXPECT_TRUE(r.face.controls.windowEnabled);

    // Recorded as the menu's write is: who ran it, what changed, stored.
    const store::ChangeEntry e = testsupport::onlyChange(r.t.db, kSerial);
    EXPECT_EQ(e.who, settings::serverUser());
    EXPECT_EQ(e.outcome, store::ChangeOutcome::Done);
    // There is exactly one changed field, because the carried-over bytes that differed in the
    // moved block were replaced by the unit's own values and do not count as changes.
    ASSERT_EQ(e.fields.size(), 1u);
    EXPECT_EQ(e.fields[0].key, QStringLiteral("system.number"));
    EXPECT_EQ(e.fields[0].after, QStringLiteral("99"));
}

// Input record 6 is the seventh input, so the delay message ends in '7 !'. Validation runs before
// any exchange: the unit gets no command and keeps its image, and neither the registration rows
// nor the history change.
TEST(SettingsService, ABlockThatFailsARuleIsRefusedBeforeThePortOpens)
{
    ServiceRig r;
    settings::Image invalid = r.installed;
    const settings::LayoutMap& m = settings::mapOf(settings::Layout::TwentyInputs);
    link::writeWord(invalid, m.inputRecord(6) + settings::kDelayField, 0);
    // Snapshot of the registration rows taken before the call, against which the refused write is
    // compared.
    const QStringList rows = testsupport::registrationRows(r.t.db);
    EXPECT_EQ(r.procedure.writeUnit(kSerial, kCode, invalid, r.progress), Outcome::Failed);
    ASSERT_EQ(r.face.messages.size(), 1u);
    EXPECT_EQ(r.face.messages[0].title, settings::kValidationTitle);
    EXPECT_EQ(r.face.messages[0].text, settings::kDelayMessage + "7 !");
    EXPECT_TRUE(r.unit->commandsReceived().empty());
    EXPECT_EQ(r.unit->settings().image(), r.installed);
    EXPECT_EQ(testsupport::registrationRows(r.t.db), rows);
    EXPECT_EQ(store::countChangesOfUnit(r.t.db, kSerial), 0) << "nothing was written";
}

} // namespace
