// The write of a confirmed block against simulated units in virtual time: programming
// at 115200, the record stream with its acknowledgements, the end record on every way
// out, the clock, the storage check, and the database update that follows only a
// stored block, all of it or nothing.

#include "settings/procedure.h"

#include "link/fields.h"
#include "link/name_code.h"
#include "settings/block_changes.h"
#include "settings/population.h"
#include "store/change_history.h"
#include "support/change_history_rows.h"
#include "support/failing_writes.h"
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
using testsupport::ScriptedDialogs;

const QString kCode = QStringLiteral("20061975");
const QString kSerial = QStringLiteral("A1000001");

// Counts how often the unit received the wire code of command c.
int count(const std::vector<int>& commands, link::Command c)
{
    return static_cast<int>(std::count(commands.begin(), commands.end(), link::code(c)));
}

// The operator's changes: the system number, the system name "ΑΒΓ", the upper limit
// of input 1 and input 4 put to use.
void change(settings::Contents& c)
{
    c.systemNumber = QStringLiteral("42");
    c.systemName = {QStringLiteral("ΑΒΓ"), QStringLiteral("80818200")};
    c.inputs[0].upper = QStringLiteral("7.5");
    c.inputs[3].active = true;
}

// Registers the unit at address 1 under a stored name and attaches it at unitBaud, which is 115200
// unless a case picks another. The scripted dialogs answer the code prompt with kCode and confirm
// the editor after applying change(), so click() walks through the whole read, edit and write.
struct WriteRig : testsupport::Rig {
    explicit WriteRig(int unitBaud = 115200) : procedure({t.db, engine, face, bus, clock})
    {
        sim::UnitConfig cfg = testsupport::unitConfig(kSerial);
        cfg.baud = unitBaud;
        store::RegisteredUnit row = testsupport::registration(cfg, 1);
        row.name = QStringLiteral("Ψυγείο");
        testsupport::registerWithInputs(t.db, row);
        unit = &bus.attach(1, cfg);
        installed = testsupport::realLookingImage(settings::Layout::TwentyInputs);
        unit->settings().setImage(installed);
        dialogs.codes = {kCode};
        dialogs.edits = {ScriptedDialogs::confirm(change)};
    }

    // The block the confirmed editor builds from what the unit delivered.
    settings::Image expected() const
    {
        // Rebuilds the block the confirmed editor should send: contents populated from the
        // installed image, changed, then laid back over that image by readBack.
        settings::Contents c = settings::populate(installed, "VELTRANO-1C");
        change(c);
        return *settings::readBack(c, installed);
    }

    // Runs the interactive procedure with every dialog answered from the script.
    Outcome click() { return procedure.editUnitSettings(dialogs); }

    QStringList messageTexts() const
    {
        QStringList texts;
        for (const auto& m : face.messages)
            texts << m.title + QStringLiteral(": ") + m.text;
        return texts;
    }

    // The unit left programming and listens at its own speed; the port is free again.
    void expectReleased()
    {
        EXPECT_FALSE(unit->settings().programming());
        // A unit that was talked to at another speed must end up listening at its configured baud
        // again.
        EXPECT_EQ(unit->listeningBaud(), unit->config().baud);
        EXPECT_TRUE(face.controls.windowEnabled);
        EXPECT_TRUE(bus.open(1, 115200) != nullptr);
    }

    settings::Procedure procedure;
    ScriptedDialogs dialogs;
    sim::Unit* unit = nullptr;
    settings::Image installed{};
};

// Progress labels the write should end with: the dialog shown, then one label for each value of a
// from 0 to 4080 in steps of 16 (256 labels, scaled to 80 %), then 90 %, 100 % and close. The last
// step gives 4080 * 80 / 4095 = 79 in integer division.
QStringList writeLabels()
{
    QStringList labels{QStringLiteral("show ") + settings::kWriteCaption};
    for (int a = 0; a <= 4080; a += 16)
        labels << QStringLiteral("%1 %").arg(a * 80 / 4095);
    return labels << QStringLiteral("90 %") << QStringLiteral("100 %") << QStringLiteral("close");
}

TEST(SettingsWrite, TheUnitHoldsTheNewBlockAndTheRegistrationFollowsIt)
{
    WriteRig r;
    EXPECT_EQ(r.click(), Outcome::Written);
    EXPECT_TRUE(r.face.messages.empty()) << r.messageTexts().join('\n').toStdString();
    EXPECT_EQ(r.unit->settings().image(), r.expected());
    const QStringList labels = writeLabels();
    // Only the tail is compared, since the read before the write adds progress steps of its own.
    EXPECT_EQ(r.dialogs.progress.mid(r.dialogs.progress.size() - labels.size()), labels);
    EXPECT_EQ(labels.at(labels.size() - 4), QStringLiteral("79 %"));
    const std::vector<int> commands = r.unit->commandsReceived();
    // The last three commands are the codes that the refusal table below pairs with programming
    // (11), the clock (19) and the check (10), in that order.
    EXPECT_EQ(std::vector<int>(commands.end() - 3, commands.end()), (std::vector<int>{11, 19, 10}));
    r.expectReleased();

    // The unit now answers from the new block.
    EXPECT_EQ(r.unit->config().location, 42);
    EXPECT_TRUE(r.unit->config().sensors.at(3).inUse);
    EXPECT_FLOAT_EQ(r.unit->config().sensors.at(0).upperLimit, 7.5);

    // The registration is rewritten from the block as written: the location number and name, and
    // for each input its type, use flag, limit flags and name.
    const auto system = store::findRegisteredUnit(r.t.db, kSerial);
    ASSERT_TRUE(system);
    EXPECT_EQ(system->locationNumber, 42);
    EXPECT_EQ(system->name, QStringLiteral("ΑΒΓ"));
    const settings::LayoutMap& m = settings::mapOf(settings::Layout::TwentyInputs);
    const settings::Image written = r.expected();
    // Stored types: digital 2 -> 0, a contact -> 2; analog 0 -> 0, 1 -> 1, 5 -> 3.
    const int types[] = {0, 2, 2, 0, 2, 2, 0, 2, 2, 0, 0, 1, 3, 0, 2, 0, 1, 3, 0, 2};
    for (int i = 0; i < 20; ++i) {
        const store::SensorSettings row = testsupport::sensorRow(r.t.db, kSerial, i + 1);
        // The first byte of each input record holds the limit flags: 0x02 marks the upper limit in
        // use and 0x04 the lower.
        const std::uint8_t flags = written[std::size_t(m.inputRecord(i))];
        EXPECT_EQ(row.input.type, types[i]) << i;
        // Every fourth input (indices 3, 7, 11, 15 and 19) is out of use in the installed image,
        // except index 3, which change() put to use.
        EXPECT_EQ(row.input.used, (i % 4 != 3 || i == 3) ? 1 : 0) << i;
        EXPECT_EQ(row.input.maxLimitUsed, (flags & 0x02) != 0) << i;
        EXPECT_EQ(row.input.minLimitUsed, (flags & 0x04) != 0) << i;
        EXPECT_EQ(row.name, link::DecodePointName(written, m.pointName(i))) << i;
        EXPECT_FALSE(row.name.isEmpty());
    }
    // Input 1 takes the 7.5 from change(); inputs 11 and 12 keep the limits the installed image
    // gives.
    EXPECT_DOUBLE_EQ(testsupport::sensorRow(r.t.db, kSerial, 1).input.maxLimit, 7.5);
    EXPECT_DOUBLE_EQ(testsupport::sensorRow(r.t.db, kSerial, 11).input.minLimit, -25.5);
    EXPECT_DOUBLE_EQ(testsupport::sensorRow(r.t.db, kSerial, 12).input.maxLimit, 85.0);
    // Two voltages monitored besides the supply, which keeps its name.
    EXPECT_EQ(testsupport::mainsRow(r.t.db, kSerial, 1),
              (testsupport::MainsRow{QStringLiteral("Είσοδος 1"), 1}));
    // Rows 2 to 4 take their names from the block's voltage names, and the first two of them are
    // in use.
    for (int j = 1; j <= 3; ++j) {
        EXPECT_EQ(testsupport::mainsRow(r.t.db, kSerial, j + 1),
                  (testsupport::MainsRow{link::DecodePointName(written, m.voltageName(j - 1)),
                                         j <= 2 ? 1 : 0}))
            << j;
    }
}

QByteArray bytesOf(const settings::Image& image)
{
    // Raw bytes of an image, for comparison with the blocks that the history stores.
    return QByteArray(reinterpret_cast<const char*>(image.data()), qsizetype(image.size()));
}

// The history holds the write as failed: the attempt, nothing for a report.
void expectRecordedFailed(store::Database& db)
{
    // Exactly one entry of kind SettingsWrite ends as Failed yet still lists its intended fields.
    // No limit change is recorded for any of the 20 sensors.
    const store::ChangeEntry e = testsupport::onlyChange(db, kSerial);
    EXPECT_EQ(e.kind, store::ChangeKind::SettingsWrite);
    EXPECT_EQ(e.outcome, store::ChangeOutcome::Failed);
    EXPECT_FALSE(e.fields.empty());
    for (int sensor = 1; sensor <= 20; ++sensor)
        EXPECT_TRUE(store::limitChanges(db, kSerial, sensor).empty()) << sensor;
}

TEST(SettingsWrite, TheHistoryKeepsWhoWroteWhatAndWhen)
{
    WriteRig r;
    // Virtual time at the start; the entry's own time must not come before it.
    const std::int64_t start = r.clock.nowMs();
    EXPECT_EQ(r.click(), Outcome::Written);

    const store::ChangeEntry e = testsupport::onlyChange(r.t.db, kSerial);
    EXPECT_EQ(e.kind, store::ChangeKind::SettingsWrite);
    EXPECT_FALSE(e.who.isEmpty());
    EXPECT_EQ(e.who, settings::serverUser());
    EXPECT_EQ(e.outcome, store::ChangeOutcome::Done);
    EXPECT_GE(e.atUtcMs, start);
    ASSERT_TRUE(e.outcomeAtUtcMs);
    EXPECT_GT(*e.outcomeAtUtcMs, e.atUtcMs) << "the write itself takes the unit's time";
    // The recorded fields are exactly what changedFields derives from the installed and expected
    // blocks: four keys, each with its value before and after.
    EXPECT_EQ(e.fields, settings::changedFields(r.installed, r.expected(), "VELTRANO-1C"));
    QStringList changes;
    for (const store::ChangedField& f : e.fields)
        changes << f.key + u'=' + f.before + u'>' + f.after;
    EXPECT_EQ(changes, (QStringList{"system.number=17>42", "system.name=ΚΑΤΑΣΤΗΜΑ Δ>ΑΒΓ",
                                    "input.1.upper=8.0>7.5", "input.4.active=Ανενεργό>Ενεργό"}));

    const auto blocks = store::settingsBlocks(r.t.db, e.id);
    ASSERT_TRUE(blocks);
    const settings::Layout layout = settings::Layout::TwentyInputs;
    // Both stored blocks are stripped of codes by withoutCodes, and kCode appears in no history
    // row as text.
    EXPECT_EQ(blocks->before, bytesOf(settings::withoutCodes(r.installed, layout)));
    EXPECT_EQ(blocks->after, bytesOf(settings::withoutCodes(r.expected(), layout)));
    EXPECT_FALSE(testsupport::historyRows(r.t.db).join(u'\n').contains(kCode));

    // Only input 1 gets a limit change, stamped with the outcome time. Input 4 went into use with
    // its limits as they were, which records none. The logging rate of 5 minutes is kept in
    // seconds, as 300.
    const std::vector<store::LimitChange> limits = store::limitChanges(r.t.db, kSerial, 1);
    ASSERT_EQ(limits.size(), 1u);
    EXPECT_EQ(limits[0].atUtcMs, *e.outcomeAtUtcMs);
    EXPECT_EQ(limits[0].highBefore, 8.0);
    EXPECT_EQ(limits[0].highAfter, 7.5);
    EXPECT_EQ(limits[0].lowAfter, 2.0);
    EXPECT_EQ(limits[0].loggingSecondsAfter, 5 * 60);
    EXPECT_TRUE(store::limitChanges(r.t.db, kSerial, 4).empty()) << "put to use, same limits";
}

// A server that stops during the write leaves the attempt, with no outcome.
TEST(SettingsWrite, TheAttemptIsKeptBeforeTheUnitIsToldAnything)
{
    WriteRig r;
    std::vector<store::ChangeEntry> seen;
    bool programming = true;
    // The edit callback installs a one-shot hook on the bus before returning the changed contents.
    // The hook fires on the write's first exchange and captures the history and the unit's
    // programming state at that moment.
    r.dialogs.edits = {[&r, &seen, &programming](const settings::Contents& shown) {
        // The next wait on the line is that of the write's first exchange.
        testsupport::atFirstWait(r.bus, [&r, &seen, &programming] {
            seen = store::changesOfUnit(r.t.db, kSerial, 0, 10);
            programming = r.unit->settings().programming();
        });
        settings::Contents c = shown;
        change(c);
        return std::optional<settings::Contents>(c);
    }};
    EXPECT_EQ(r.click(), Outcome::Written);
    // At that point the attempt is already stored with outcome Unknown and its fields, and the
    // unit has not yet entered programming. Once the write completes, the same entry becomes Done.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].outcome, store::ChangeOutcome::Unknown);
    EXPECT_FALSE(seen[0].fields.empty());
    EXPECT_FALSE(programming);
    EXPECT_EQ(testsupport::onlyChange(r.t.db, kSerial).outcome, store::ChangeOutcome::Done);
}

TEST(SettingsWrite, AWriteTheHistoryCannotKeepIsNotSent)
{
    // A history insert that fails with a disk error stops everything. The message carries the
    // application title, StartSettingsWrite is never sent, the unit and the registration stay as
    // they were, no entry remains and no transaction is left open.
    WriteRig r;
    testsupport::addFailingWrite(
        r.t.db, {"refuse_history", "INSERT", "Change_History", {}, "disk I/O error"});
    const QStringList rows = testsupport::registrationRows(r.t.db);
    EXPECT_EQ(r.click(), Outcome::Failed);
    ASSERT_EQ(r.face.messages.size(), 1u);
    EXPECT_EQ(r.face.messages[0].title, face::kAppTitle);
    EXPECT_EQ(count(r.unit->commandsReceived(), link::Command::StartSettingsWrite), 0);
    EXPECT_EQ(r.unit->settings().image(), r.installed);
    EXPECT_EQ(testsupport::registrationRows(r.t.db), rows);
    EXPECT_EQ(store::countChangesOfUnit(r.t.db, kSerial), 0);
    EXPECT_FALSE(r.t.db.inTransaction());
}

TEST(SettingsWrite, AUnitAtAnotherSpeedIsAskedAgainAt115200AndTheRecordsGoThere)
{
    // A unit configured for 38400 gets the programming command twice, the second time at 115200,
    // and the records then go at that speed. Afterwards it is back at 38400.
    WriteRig r(38400);
    EXPECT_EQ(r.click(), Outcome::Written);
    EXPECT_TRUE(r.face.messages.empty()) << r.messageTexts().join('\n').toStdString();
    EXPECT_EQ(r.unit->settings().image(), r.expected());
    const std::vector<int> commands = r.unit->commandsReceived();
    EXPECT_EQ(std::vector<int>(commands.end() - 4, commands.end()),
              (std::vector<int>{11, 11, 19, 10}));
    r.expectReleased();
}

TEST(SettingsWrite, TheClockOfTheEditorWhenTheComputersIsNotTaken)
{
    WriteRig r;
    r.dialogs.edits = {ScriptedDialogs::confirm([](settings::Contents& c) {
        c.clockFromComputer = false;
        c.day = 28; // 29 February 2008, 14:37
        c.month = 1;
        c.year = 8;
        c.hour = 14;
        c.minute = 37;
    })};
    EXPECT_EQ(r.click(), Outcome::Written);
    // The unit's clock must show the editor's fields converted back: day 28 + 1, month 1 + 1 and
    // year 8 + 2000, at 14:37.
    const QDateTime unitTime = r.unit->unitTime();
    EXPECT_EQ(unitTime.date(), QDate(2008, 2, 29));
    EXPECT_EQ(unitTime.time().hour(), 14);
    EXPECT_EQ(unitTime.time().minute(), 37);
}

struct StreamCase {
    const char* what;
    int acknowledged; // records acknowledged before the unit falls silent
};

class SilentDuringTheStream : public ::testing::TestWithParam<StreamCase> {};

// Whatever record the unit falls silent on, the write fails with kWriteFailed under a critical
// icon and the progress dialog closes. The end record still goes out, no clock command is sent,
// the registration stays as it was, and the whole failure takes under 60 s of virtual time.
TEST_P(SilentDuringTheStream, FailsWithItsMessageReleasesTheUnitAndLeavesTheDatabase)
{
    WriteRig r;
    r.unit->settings().setStopAcknowledgingAfter(GetParam().acknowledged);
    const QStringList rows = testsupport::registrationRows(r.t.db);
    const std::int64_t start = r.clock.nowMs();
    EXPECT_EQ(r.click(), Outcome::Failed);
    EXPECT_EQ(r.messageTexts(),
              QStringList{settings::kSettingsTitle + ": " + settings::kWriteFailed});
    EXPECT_EQ(r.face.messages[0].icon, face::Icon::Critical);
    EXPECT_EQ(r.dialogs.progress.back(), QStringLiteral("close"));
    // The end record went out: the unit is not left in programming.
    r.expectReleased();
    EXPECT_EQ(count(r.unit->commandsReceived(), link::Command::SetClock), 0);
    EXPECT_EQ(testsupport::registrationRows(r.t.db), rows);
    // The record the unit stops acknowledging still counts as accepted, so 0 acknowledged gives 1
    // and 100 gives 101. The 256 case is capped at 256.
    EXPECT_EQ(r.unit->settings().recordsAccepted(), std::min(GetParam().acknowledged + 1, 256));
    EXPECT_LT(r.clock.nowMs() - start, 60'000);
    expectRecordedFailed(r.t.db);
}

// With 256 acknowledged, every record is answered and the unit falls silent only at the end
// record.
INSTANTIATE_TEST_SUITE_P(Table, SilentDuringTheStream,
                         ::testing::Values(StreamCase{"first record", 0},
                                           StreamCase{"record 100", 100},
                                           StreamCase{"end record", 256}));

TEST(SettingsWrite, AStorageErrorLeavesTheDatabaseUnchanged)
{
    WriteRig r;
    // The unit reports that it could not store the block. The result is kNotStored, the unit's
    // image stays as installed, the registration is untouched and the history entry fails.
    r.unit->settings().setStoreFailure(true);
    const QStringList rows = testsupport::registrationRows(r.t.db);
    EXPECT_EQ(r.click(), Outcome::Failed);
    EXPECT_EQ(r.messageTexts(),
              QStringList{settings::kSettingsTitle + ": " + settings::kNotStored});
    EXPECT_EQ(r.face.messages[0].icon, face::Icon::Critical);
    EXPECT_EQ(testsupport::registrationRows(r.t.db), rows);
    EXPECT_EQ(r.unit->settings().image(), r.installed);
    expectRecordedFailed(r.t.db);
    r.expectReleased();
}

TEST(SettingsWrite, ADatabaseErrorHalfWayLeavesTheRegistrationAsItWas)
{
    WriteRig r;
    // Refusing the update of sensor 9 stops the registration update half way. All of it is undone,
    // so the rows match the snapshot and no transaction stays open. The unit still holds the new
    // block, and the history records Done.
    testsupport::refuseSensorUpdate(r.t.db, 9);
    const QStringList rows = testsupport::registrationRows(r.t.db);
    EXPECT_EQ(r.click(), Outcome::Failed);
    ASSERT_EQ(r.face.messages.size(), 1u);
    EXPECT_EQ(r.face.messages[0].title, face::kAppTitle);
    EXPECT_TRUE(r.face.messages[0].text.contains(QStringLiteral("disk I/O error")));
    EXPECT_EQ(testsupport::registrationRows(r.t.db), rows);
    EXPECT_FALSE(r.t.db.inTransaction());
    // The unit stored the block all the same, and the history says so.
    EXPECT_EQ(r.unit->settings().image(), r.expected());
    EXPECT_EQ(testsupport::onlyChange(r.t.db, kSerial).outcome, store::ChangeOutcome::Done);
    r.expectReleased();
}

// One way the unit refuses once the editor has been confirmed, with the message and icon the
// procedure must then show.
struct RefusalCase {
    const char* what;
    std::function<void(sim::Unit&)> spoil;
    QString message;
    face::Icon icon;
};

class WriteRefused : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(WriteRefused, ShowsItsMessageAndLeavesTheDatabase)
{
    const RefusalCase& c = GetParam();
    WriteRig r;
    const QStringList rows = testsupport::registrationRows(r.t.db);
    // The unit reads fine; the refusal comes with the write.
    r.dialogs.onDialog = [&r, &c] {
        if (!r.dialogs.shownContents.empty())
            c.spoil(*r.unit);
    };
    EXPECT_EQ(r.click(), Outcome::Failed);
    EXPECT_EQ(r.messageTexts(), QStringList{settings::kSettingsTitle + ": " + c.message}) << c.what;
    EXPECT_EQ(r.face.messages[0].icon, c.icon) << c.what;
    EXPECT_EQ(testsupport::registrationRows(r.t.db), rows) << c.what;
    expectRecordedFailed(r.t.db);
    // The injected faults and unsupported commands are lifted first, so that the release check
    // sees the unit without the refusal.
    r.unit->clearFaults();
    r.unit->setUnsupported({});
    r.expectReleased();
}

// A unit in its own menu gives a warning, and so does an unsupported programming command. No
// answer, a changed code or an unsupported clock command each give a critical message.
INSTANTIATE_TEST_SUITE_P(
    Table, WriteRefused,
    ::testing::Values(
        RefusalCase{"programming refused: own menu",
                    [](sim::Unit& u) { u.setFault(sim::Fault::Programming, -1, 11); },
                    settings::kUnitProgramming, face::Icon::Warning},
        RefusalCase{"programming not supported", [](sim::Unit& u) { u.setUnsupported({11}); },
                    settings::kNotSupported, face::Icon::Warning},
        RefusalCase{"programming unanswered",
                    [](sim::Unit& u) { u.setFault(sim::Fault::NoAnswer, -1, 11); },
                    settings::kCommunicationProblem, face::Icon::Critical},
        RefusalCase{"code changed meanwhile",
                    [](sim::Unit& u) {
                        // Rewrites the code stored in the unit's image, so the code entered before
                        // the read no longer matches when the write begins.
                        settings::Image image = u.settings().image();
                        link::writeTextField(image, 676, settings::kCodeBytes, "5555");
                        u.settings().setImage(image);
                    },
                    settings::kWrongCode, face::Icon::Critical},
        RefusalCase{"clock not supported", [](sim::Unit& u) { u.setUnsupported({19}); },
                    settings::kCommunicationProblem, face::Icon::Critical},
        RefusalCase{"clock in own menu",
                    [](sim::Unit& u) { u.setFault(sim::Fault::Programming, -1, 19); },
                    settings::kUnitProgramming, face::Icon::Warning},
        RefusalCase{"check unanswered",
                    [](sim::Unit& u) { u.setFault(sim::Fault::NoAnswer, -1, 10); },
                    settings::kCommunicationProblem, face::Icon::Critical}));

} // namespace
