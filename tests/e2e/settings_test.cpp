// The headless settings commands as a service technician runs them: veltrano-sim's
// unit on a real pseudo-terminal, a real encrypted database, the server as a
// program. A block is saved, changed in the file, written back, and read again.

#include "link/fields.h"
#include "link/name_code.h"
#include "settings/block_changes.h"
#include "settings/layout.h"
#include "settings/population.h"
#include "settings/procedure.h"
#include "store/change_history.h"
#include "store/database.h"
#include "store/systems.h"
#include "support/change_history_rows.h"
#include "support/private_home.h"
#include "support/qt_app.h"
#include "support/server_fixture.h"
#include "support/settings_rows.h"
#include "support/sim_process.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
namespace link = veltrano::link;
}

namespace {

const QString kServer = QStringLiteral(VELTRANO_BIN_DIR "/veltrano-server");
const QString kSim = QStringLiteral(VELTRANO_BIN_DIR "/veltrano-sim");
const QString kSerial = QStringLiteral("A1000001");
// The unit's code; the simulator line sets the same code=4321.
const QString kCode = QStringLiteral("4321");
// Upper bound on each server run, from start to exit.
constexpr int kRunMs = 120000;

class HeadlessSettings : public ::testing::Test, private testsupport::WithApplication {
  protected:
    void SetUp() override
    {
        QString error;
        // The unit answers at 57600: the write asks it again at 115200.
        ASSERT_TRUE(simulator.start(
            kSim, {"com=1,serial=A1000001,model=VELTRANO-1C,baud=57600,code=4321,inputs=4"},
            &error))
            << error.toStdString();
        testsupport::usePrivateHome(server, home.path());
        // The unit is registered on COM1 with the simulator's serial and the speed it answers at,
        // 57600.
        sim::UnitConfig cfg = testsupport::unit(kSerial);
        cfg.baud = 57600;
        folder.addUnit(cfg, 1);
    }

    void TearDown() override
    {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(5000);
        }
    }

    // Block files go in a temporary work folder, apart from the data folder.
    QString file(const char* name) const { return QDir(work.path()).filePath(name); }

    // The server's exit status (-1 for a crash or no end in time); its output in `err`.
    int run(const QStringList& command)
    {
        // Every run reaches COM1 through the simulator's pseudo-terminal; the command comes after
        // the database arguments.
        const QStringList args = QStringList{"--headless", "--data-dir", folder.path(), "--port",
                                             "COM1=" + simulator.path(1)}
                                 + folder.databaseArguments() + command;
        server.start(kServer, args);
        // -1 also when the program cannot start, before any output is read.
        if (!server.waitForStarted(5000))
            return -1;
        const bool ended = server.waitForFinished(kRunMs);
        // err is replaced, not appended, so it holds the last run's output only.
        err = QString::fromUtf8(server.readAllStandardError());
        if (!ended || server.exitStatus() != QProcess::NormalExit)
            return -1;
        return server.exitCode();
    }
    int read(const QString& path, const QString& code = kCode)
    {
        // Saves the unit's block to path; the code defaults to the unit's right one.
        return run({"--settings-read", kSerial, "--code", code, "--file", path});
    }
    int write(const QString& path, const QString& serial = kSerial)
    {
        // Sends the block in path to the unit with serial, always with the right code.
        return run({"--settings-write", serial, "--code", kCode, "--file", path});
    }

    QTemporaryDir home;
    QTemporaryDir work;
    testsupport::DataFolder folder;
    testsupport::SimProcess simulator;
    QProcess server;
    QString err;
};

// Copies at most the image's size from bytes; a shorter array leaves the rest zero, a longer one
// is cut.
settings::Image imageOf(const QByteArray& bytes)
{
    settings::Image image{};
    std::copy_n(bytes.begin(), std::min<qsizetype>(bytes.size(), image.size()), image.begin());
    return image;
}

// The raw bytes of an image, for writing a file or comparing with a stored block.
QByteArray bytesOf(const settings::Image& image)
{
    return QByteArray(reinterpret_cast<const char*>(image.data()), qsizetype(image.size()));
}

TEST_F(HeadlessSettings, ABlockSavedChangedAndWrittenBackIsWhatTheUnitAndTheDatabaseHold)
{
    ASSERT_EQ(read(file("saved.bin")), 0) << err.toStdString();
    const QByteArray saved = testsupport::fileBytes(file("saved.bin"));
    // A saved block is 4096 bytes; the short-file refusal relies on that size.
    ASSERT_EQ(saved.size(), 4096);

    // In the file: the system name "ΑΒΓ" and an upper limit of 12.5 on input 1.
    const settings::LayoutMap& m = settings::mapOf(settings::Layout::TwentyInputs);
    settings::Image changed = imageOf(saved);
    // Three name bytes and a closing zero, written at the system name's offset.
    const std::uint8_t name[] = {0x80, 0x81, 0x82, 0x00};
    std::copy(std::begin(name), std::end(name), changed.begin() + m.systemName);
    link::writeSingle(changed, m.inputRecord(0) + settings::kUpperField, 12.5);
    // Sets the upper limit's used bit in the first byte of input 1's record; the database row
    // later shows it as maxLimitUsed.
    changed[std::size_t(m.inputRecord(0))] |= 1 << settings::kUpperUsedBit;
    testsupport::writeFile(file("changed.bin"), bytesOf(changed));

    ASSERT_EQ(write(file("changed.bin")), 0) << err.toStdString();
    ASSERT_EQ(read(file("again.bin")), 0) << err.toStdString();
    const settings::Image again = imageOf(testsupport::fileBytes(file("again.bin")));
    // What the unit should hold is derived, not taken from the file: populate prepares the changed
    // block for the model, and readBack of it against the saved block gives the expected image;
    // the dereference assumes readBack returns one.
    const settings::Image expected =
        *settings::readBack(settings::populate(changed, "VELTRANO-1C"), imageOf(saved));
    // The whole read-back block is compared byte for byte.
    EXPECT_EQ(again, expected);
    EXPECT_EQ(link::DecodePointName(again, m.systemName), QStringLiteral("ΑΒΓ"));
    EXPECT_FLOAT_EQ(link::readSingle(again, m.inputRecord(0) + settings::kUpperField), 12.5f);

    store::Database db = folder.open();
    // The new system name reaches the registered unit's name in the database.
    EXPECT_EQ(store::findRegisteredUnit(db, kSerial)->name, QStringLiteral("ΑΒΓ"));
    const store::SensorSettings sensor = testsupport::sensorRow(db, kSerial, 1);
    EXPECT_DOUBLE_EQ(sensor.input.maxLimit, 12.5);
    EXPECT_TRUE(sensor.input.maxLimitUsed);
    EXPECT_EQ(sensor.input.used, 1);
    // The sensor row's name is the point name the unit holds for input 1.
    EXPECT_EQ(sensor.name, link::DecodePointName(again, m.pointName(0)));
    // Input 5 stays unused: the simulated unit has inputs=4.
    EXPECT_EQ(testsupport::sensorRow(db, kSerial, 5).input.used, 0);

    // The history: the write, by the account the server ran as, stored; the blocks
    // without the unit's code.
    const store::ChangeEntry e = testsupport::onlyChange(db, kSerial);
    EXPECT_EQ(e.kind, store::ChangeKind::SettingsWrite);
    // The write is recorded under the account the server process ran as.
    EXPECT_EQ(e.who, settings::serverUser());
    EXPECT_EQ(e.outcome, store::ChangeOutcome::Done);
    QStringList keys;
    for (const store::ChangedField& f : e.fields)
        keys << f.key;
    EXPECT_TRUE(keys.contains(QStringLiteral("system.name"))) << keys.join(' ').toStdString();
    EXPECT_TRUE(keys.contains(QStringLiteral("input.1.upper"))) << keys.join(' ').toStdString();
    const auto blocks = store::settingsBlocks(db, e.id);
    ASSERT_TRUE(blocks);
    // The stored before block has the codes removed, so the unit's code never enters the history;
    // the next check looks for it in every history text.
    EXPECT_EQ(blocks->before,
              bytesOf(settings::withoutCodes(imageOf(saved), settings::Layout::TwentyInputs)));
    EXPECT_FALSE(testsupport::historyTexts(db).contains(kCode));
    // One limit change on input 1, with 12.5 as the new upper limit.
    ASSERT_EQ(store::limitChanges(db, kSerial, 1).size(), 1u);
    EXPECT_EQ(store::limitChanges(db, kSerial, 1)[0].highAfter, 12.5);
}

TEST_F(HeadlessSettings, EveryRefusalExitsOneAndLeavesTheUnitAndTheDatabase)
{
    // A good block first, to build the bad files from and to compare against at the end.
    ASSERT_EQ(read(file("saved.bin")), 0) << err.toStdString();
    const QByteArray saved = testsupport::fileBytes(file("saved.bin"));
    // Registration rows before any refusal, to show afterwards that none of them changed.
    const QStringList rows = [&] {
        store::Database db = folder.open();
        return testsupport::registrationRows(db);
    }();

    // A logging rate of 0 on input 3: the rule's message, nothing sent.
    settings::Image invalid = imageOf(saved);
    // The logging rate word of input 3, record index 2, set to 0, which the settings rule refuses.
    link::writeWord(invalid,
                    settings::mapOf(settings::Layout::TwentyInputs).inputRecord(2)
                        + settings::kLoggingRateField,
                    0);
    testsupport::writeFile(file("invalid.bin"), bytesOf(invalid));
    // One byte short of the 4096 a block needs.
    testsupport::writeFile(file("short.bin"), saved.left(4095));

    struct Case {
        const char* what;
        std::function<int()> run;
        QString printed;
    };
    // Each case pairs a refused command with a piece of its message: the file's path, the size
    // 4096, the unknown serial, or the code's error; the two code cases are reads, the rest
    // writes.
    const Case cases[] = {
        {"rule", [&] { return write(file("invalid.bin")); },
         QStringLiteral("Λάθος επιλογή: Εντοπίστηκε μη έγκυρη επιλογή στo πεδίo 'Ρυθμός "
                        "καταγραφής' του αισθητηρίου 3 !")},
        {"missing file", [&] { return write(file("none.bin")); }, file("none.bin")},
        {"short file", [&] { return write(file("short.bin")); }, QStringLiteral("4096")},
        {"unknown unit", [&] { return write(file("saved.bin"), QStringLiteral("Z9")); },
         QStringLiteral("Z9 is not the serial number of a registered unit in use")},
        {"wrong code", [&] { return read(file("wrong.bin"), QStringLiteral("1111")); },
         QStringLiteral("Αλλαγή ρυθμίσεων: Λάθος κωδικός !")},
        {"code not digits", [&] { return read(file("wrong.bin"), QStringLiteral("12ab")); },
         QStringLiteral("Μη έγκυρος κωδικός !: Ο κωδικός πρέπει")},
    };
    for (const Case& c : cases) {
        // Every refusal exits with 1 and prints its message.
        EXPECT_EQ(c.run(), 1) << c.what << "\n" << err.toStdString();
        EXPECT_TRUE(err.contains(c.printed)) << c.what << "\n" << err.toStdString();
    }
    // A read refused for its code leaves no file behind.
    EXPECT_FALSE(QFile::exists(file("wrong.bin")));

    ASSERT_EQ(read(file("after.bin")), 0) << err.toStdString();
    // The unit still holds the saved block: a new read gives it byte for byte.
    EXPECT_EQ(testsupport::fileBytes(file("after.bin")), saved);
    store::Database db = folder.open();
    EXPECT_EQ(testsupport::registrationRows(db), rows);
    // No change was recorded for the unit, since every write was refused.
    EXPECT_EQ(store::countChangesOfUnit(db, kSerial), 0) << "nothing was written";
}

} // namespace
