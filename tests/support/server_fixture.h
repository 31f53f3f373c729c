#pragma once
// What start-up tests need: a data folder with a real encrypted database and units
// registered in it, simulated units on the in-process bus in virtual time, timers
// fired by hand, and private preferences.

#include "app/startup.h"
#include "link/clock.h"
#include "sim/bus.h"
#include "sim/unit.h"
#include "store/database.h"
#include "store/schema.h"
#include "store/systems.h"
#include "support/recording.h"
#include "support/rig.h"
#include "support/test_backend.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace testsupport {
namespace link = veltrano::link;

// The preferences of this test go to a folder of their own.
class PrivatePreferences {
  public:
    PrivatePreferences()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
    }

  private:
    QTemporaryDir dir_;
};

struct InputRows {
    int sensors = 20;
    int mains = 4;
};

// A registered unit (in use unless `used` is false) with these input rows, in a database
// that has every table.
inline void registerUnit(store::Database& db, const sim::UnitConfig& cfg, int comPort,
                         InputRows rows = {}, bool used = true)
{
    store::Transaction transaction(db);
    store::RegisteredUnit row = testsupport::registration(cfg, comPort);
    row.name = QStringLiteral("Ψυγείο %1").arg(comPort);
    row.online = 1; // as a run that crashed would leave it
    row.used = used;
    store::writeRegisteredUnit(db, row);
    for (int n = 1; n <= rows.sensors; ++n) {
        db.prepare("INSERT INTO Sensors_Info (SeI_SyI_Serialnumber, SeI_Sensornumber, "
                   "SeI_Sensortype, SeI_Maxlimit, SeI_Minlimit, SeI_Maxlimitused, "
                   "SeI_Minlimitused, SeI_Sensorname, SeI_Used, "
                   "SeI_RecordsTable_Pagebyteswritten, SeI_RecordsTable_Lastpagesn, "
                   "SeI_RecordsTable_LastrecSN) VALUES (?, ?, 0, 30.0, 0.0, 1, 0, '', ?, 0, 0, 0)")
            .bind(1, cfg.serial)
            .bind(2, n)
            .bind(3, n <= 2 ? 1 : 0)
            .run();
    }
    for (int n = 1; n <= rows.mains; ++n) {
        db.prepare("INSERT INTO Powermonitoring_Info (PmI_SyI_Serialnumber, PmI_Powernumber, "
                   "PmI_Powername, PmI_Used) VALUES (?, ?, '', ?)")
            .bind(1, cfg.serial)
            .bind(2, n)
            .bind(3, n == 1 ? 1 : 0)
            .run();
    }
    transaction.commit();
}

// A data folder; its database is opened only while a test writes to it, so that the
// start-up finds it closed, as it would after the previous run. When the tests run
// on PostgreSQL the database is a schema of the folder's own there instead, in the
// cluster `cluster` names (empty: the shared one).
class DataFolder {
  public:
    explicit DataFolder(const QString& cluster = {})
    {
        if (onPostgres())
            schema_ = std::make_unique<TestSchema>(cluster.isEmpty() ? postgresCluster() : cluster);
    }

    [[nodiscard]] QString path() const { return dir_.path(); }
    // What the server is started with to use this folder's database.
    [[nodiscard]] QStringList databaseArguments() const
    {
        if (!schema_)
            return {};
        return {QStringLiteral("--database"), schema_->conninfo()};
    }
    [[nodiscard]] bool onServer() const { return schema_ != nullptr; }
    // A terminal's connection, beside a running server.
    [[nodiscard]] store::Database connect() const
    {
        return schema_ ? schema_->connect() : store::Database::open(databasePath());
    }
    [[nodiscard]] QString databasePath() const
    {
        return QDir(dir_.path()).filePath(QString::fromLatin1(store::kDatabaseFile));
    }
    [[nodiscard]] QString backupPath() const
    {
        return QDir(dir_.path()).filePath(QString::fromLatin1(store::kBackupFile));
    }

    // The database with every table, while no server runs on it.
    [[nodiscard]] store::Database open() const
    {
        store::Database db = connect();
        store::createSchema(db);
        return db;
    }

    // A registered unit in use with these input rows.
    void addUnit(const sim::UnitConfig& cfg, int comPort, InputRows rows = {}, bool used = true)
    {
        store::Database db = open();
        registerUnit(db, cfg, comPort, rows, used);
    }

  private:
    QTemporaryDir dir_;
    std::unique_ptr<TestSchema> schema_;
};

inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

inline sim::UnitConfig unit(const QString& serial,
                            const QString& model = QStringLiteral("VELTRANO-1C"))
{
    sim::UnitConfig cfg;
    cfg.serial = serial;
    cfg.model = model;
    return cfg;
}

// What a full disk or a failed copy leaves in place of a database (an empty file),
// and what a bad sector leaves (one byte of a data page changed).
struct Damage {
    const char* what;
    std::function<void(QByteArray&)> apply;
};
inline const Damage kDamages[] = {
    {"empty", [](QByteArray& bytes) { bytes.clear(); }},
    {"one byte at 2248", [](QByteArray& bytes) { bytes[2248] = char(bytes[2248] ^ 0x01); }},
};

struct DamagedFiles {
    QByteArray good;    // the previous run's database, now vtdb.bak
    QByteArray damaged; // now vtdb.db
};

// Registers a unit in use in the folder, keeps its database as vtdb.bak and damages vtdb.db.
inline DamagedFiles damageDatabase(DataFolder& data, const Damage& damage)
{
    data.addUnit(unit(QStringLiteral("A1000001")), 1);
    DamagedFiles files;
    files.good = fileBytes(data.databasePath());
    writeFile(data.backupPath(), files.good);
    files.damaged = files.good;
    damage.apply(files.damaged);
    writeFile(data.databasePath(), files.damaged);
    return files;
}

// The parts of a server that tests supply: simulated lines in virtual time and
// timers fired by hand.
struct Plant {
    Plant() : bus(clock) {}

    [[nodiscard]] app::Server::Parts parts(face::Face& face) { return {face, timers, bus, clock}; }

    link::VirtualClock clock;
    sim::Bus bus;
    testsupport::RecordingTimers timers;
};

} // namespace testsupport
