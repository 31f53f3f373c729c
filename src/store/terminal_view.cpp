#include "store/terminal_view.h"

#include "store/systems.h"

#include <QHash>
#include <algorithm>

namespace store {

namespace {

// One snapshot for every query of a view: a deferred BEGIN on the file (a read takes
// no write lock, so the server is never held up); on PostgreSQL a read-only
// transaction that sees one state throughout. Inside a caller's transaction the
// reads simply join it.
class ReadTransaction {
  public:
    explicit ReadTransaction(Database& db) : db_(db), own_(!db.inTransaction())
    {
        if (own_)
            db_.exec(db_.backend() == Backend::File
                         ? "BEGIN"
                         : "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;
    ~ReadTransaction()
    {
        if (!own_ || !db_.isOpen() || !db_.inTransaction())
            return;
        try {
            db_.exec("ROLLBACK");
        } catch (const StoreError&) {
            // A destructor must not throw; nothing was written either way.
        }
    }
    void end()
    {
        if (own_)
            db_.exec("COMMIT");
        own_ = false;
    }

  private:
    Database& db_;
    bool own_;
};

// Terminals may write anything into these columns: a row that holds no whole number
// is not a fault the view can name.
std::optional<int> numberIn(const Statement& s, int column)
{
    if (s.isNull(column))
        return std::nullopt;
    bool ok = false;
    const int number = s.text(column).trimmed().toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

// Runs a query whose first column is a unit's serial number and hands each row of a
// unit in the view to `read`; rows of other units are passed over.
template <typename Read>
void readRowsOfUnits(Database& db, const char* sql, std::vector<UnitView>& units,
                     const QHash<QString, std::size_t>& index, Read read)
{
    Statement q = db.prepare(sql);
    while (q.step()) {
        const auto found = index.constFind(q.text(0));
        if (found != index.constEnd())
            read(units[*found], q);
    }
}

UnitView unitOf(const RegisteredUnit& system)
{
    UnitView unit;
    unit.serial = system.serialNumber;
    unit.model = system.model;
    unit.softver = system.softwareVersion;
    unit.hardver = system.hardwareVersion;
    unit.port = system.commPort;
    unit.baudrate = system.baudRate;
    unit.locationNumber = system.locationNumber;
    unit.name = system.name;
    unit.online = system.online;
    return unit;
}

} // namespace

std::vector<UnitView> unitsView(Database& db)
{
    ReadTransaction transaction(db);
    std::vector<UnitView> units;
    QHash<QString, std::size_t> index;
    for (const RegisteredUnit& system : unitsInUse(db)) {
        index.insert(system.serialNumber, units.size());
        units.push_back(unitOf(system));
    }

    readRowsOfUnits(db,
                    "SELECT SyCC_SyI_Serialnumber, SyCC_Alarmcondition, SyCC_RelayBcondition, "
                    "SyCC_Inacall, SyCC_Rtc FROM Systems_Current_Condition",
                    units, index, [](UnitView& unit, const Statement& q) {
                        // The server keeps one row per unit; a second one changes nothing.
                        if (unit.condition)
                            return;
                        unit.condition = ConditionView{
                            static_cast<int>(q.integer(1)), static_cast<int>(q.integer(2)),
                            q.integer(3) != 0, fromDbDateTime(q.text(4))};
                    });

    readRowsOfUnits(db,
                    "SELECT SyF_SyI_Serialnumber, SyF_Faulttype, SyF_Faultinfo "
                    "FROM Systems_Faults",
                    units, index, [](UnitView& unit, const Statement& q) {
                        const std::optional<int> type = numberIn(q, 1);
                        const std::optional<int> number = numberIn(q, 2);
                        if (type && number)
                            unit.faults.push_back({*type, *number});
                    });
    for (UnitView& unit : units)
        std::sort(unit.faults.begin(), unit.faults.end(),
                  [](const FaultView& a, const FaultView& b) {
                      return a.type != b.type ? a.type < b.type : a.number < b.number;
                  });

    // Used as the polling uses them: an input is read live when its flag is 1.
    readRowsOfUnits(db,
                    "SELECT PmI_SyI_Serialnumber, PmI_Powernumber, PmI_Powername, PmI_Used, "
                    "PmCC_Powerfault, PmCC_Powercondition FROM Powermonitoring_Info "
                    "INNER JOIN Systems_Info ON SyI_Serialnumber = PmI_SyI_Serialnumber "
                    "LEFT JOIN Powermonitoring_Current_Condition "
                    "ON PmCC_SyI_Serialnumber = PmI_SyI_Serialnumber "
                    "AND PmCC_Powernumber = PmI_Powernumber "
                    "WHERE SyI_Used <> 0 ORDER BY PmI_SyI_Serialnumber, PmI_Powernumber",
                    units, index, [](UnitView& unit, const Statement& q) {
                        MainsView mains;
                        mains.number = static_cast<int>(q.integer(1));
                        mains.name = q.text(2);
                        mains.used = q.integer(3) == 1;
                        if (!q.isNull(4))
                            mains.fault = q.integer(4) != 0;
                        if (!q.isNull(5))
                            mains.powered = q.integer(5) != 0;
                        unit.mains.push_back(std::move(mains));
                    });

    readRowsOfUnits(
        db,
        "SELECT SeI_SyI_Serialnumber, SeI_Sensornumber, SeI_Sensortype, SeI_Sensorname, SeI_Used, "
        "SeI_Maxlimit, SeI_Minlimit, SeI_Maxlimitused, SeI_Minlimitused, SeCC_Currvalue, "
        "SeCC_Outofbounds, SeCC_Notpowered "
        "FROM Sensors_Info INNER JOIN Systems_Info ON SyI_Serialnumber = SeI_SyI_Serialnumber "
        "LEFT JOIN Sensors_Current_Condition ON SeCC_SyI_Serialnumber = SeI_SyI_Serialnumber "
        "AND SeCC_Sensornumber = SeI_Sensornumber "
        "WHERE SyI_Used <> 0 ORDER BY SeI_SyI_Serialnumber, SeI_Sensornumber",
        units, index, [](UnitView& unit, const Statement& q) {
            SensorView sensor;
            sensor.number = static_cast<int>(q.integer(1));
            sensor.type = static_cast<int>(q.integer(2));
            sensor.name = q.text(3);
            sensor.used = q.integer(4) == 1;
            sensor.maxLimit = q.real(5);
            sensor.minLimit = q.real(6);
            sensor.maxLimitUsed = q.integer(7) != 0;
            sensor.minLimitUsed = q.integer(8) != 0;
            if (!q.isNull(9))
                sensor.value = q.real(9);
            sensor.outOfBounds = static_cast<int>(q.integer(10));
            sensor.notPowered = q.integer(11) != 0;
            unit.sensors.push_back(std::move(sensor));
        });

    transaction.end();
    return units;
}

} // namespace store
