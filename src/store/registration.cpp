#include "store/registration.h"

namespace store {

namespace {

bool isRegistered(Database& db, const QString& serial)
{
    Statement s = db.prepare("SELECT 1 FROM Systems_Info WHERE SyI_Serialnumber = ?");
    s.bind(1, serial);
    return s.step();
}

void updateRegisteredUnit(Database& db, const RegisteredUnit& row)
{
    db.prepare("UPDATE Systems_Info SET SyI_Commport = ?, SyI_Baudrate = ?,"
               " SyI_Locationnumber = ?, SyI_Softver = ?, SyI_Hardver = ?, SyI_Online = ?,"
               " SyI_Model = ?, SyI_Used = ? WHERE SyI_Serialnumber = ?")
        .bind(1, row.commPort)
        .bind(2, row.baudRate)
        .bind(3, row.locationNumber)
        .bind(4, row.softwareVersion)
        .bind(5, row.hardwareVersion)
        .bind(6, row.online)
        .bind(7, row.model)
        .bind(8, row.used)
        .bind(9, row.serialNumber)
        .run();
}

// Binds what the search read of a sensor input, then its serial number and number,
// as parameters 1 to 8.
Statement& bindSensor(Statement& s, const QString& serial, const RegisteredSensor& sensor)
{
    return s.bind(1, sensor.type)
        .bind(2, sensor.maxLimit)
        .bind(3, sensor.minLimit)
        .bind(4, sensor.maxLimitUsed)
        .bind(5, sensor.minLimitUsed)
        .bind(6, sensor.used)
        .bind(7, serial)
        .bind(8, sensor.number);
}

// A fresh row: empty name, zero records-table positions.
void insertSensor(Database& db, const QString& serial, const RegisteredSensor& sensor)
{
    Statement s = db.prepare(
        "INSERT INTO Sensors_Info (SeI_Sensortype, SeI_Maxlimit, SeI_Minlimit, SeI_Maxlimitused,"
        " SeI_Minlimitused, SeI_Used, SeI_SyI_Serialnumber, SeI_Sensornumber, SeI_Sensorname,"
        " SeI_RecordsTable_Pagebyteswritten, SeI_RecordsTable_Lastpagesn,"
        " SeI_RecordsTable_LastrecSN) VALUES (?, ?, ?, ?, ?, ?, ?, ?, '', 0, 0, 0)");
    bindSensor(s, serial, sensor).run();
}

// Type, limits and use of an existing row; false when the unit has no such row.
bool updateSensor(Database& db, const QString& serial, const RegisteredSensor& sensor)
{
    Statement s =
        db.prepare("UPDATE Sensors_Info SET SeI_Sensortype = ?, SeI_Maxlimit = ?, SeI_Minlimit = ?,"
                   " SeI_Maxlimitused = ?, SeI_Minlimitused = ?, SeI_Used = ?"
                   " WHERE SeI_SyI_Serialnumber = ? AND SeI_Sensornumber = ?");
    bindSensor(s, serial, sensor).run();
    return db.changes() > 0;
}

// Use, serial number and number of a mains input as parameters 1 to 3.
void runForPowerInput(Database& db, const char* sql, const QString& serial,
                      const RegisteredPowerInput& input)
{
    db.prepare(sql).bind(1, input.used).bind(2, serial).bind(3, input.number).run();
}

// A fresh row: empty name.
void insertPowerInput(Database& db, const QString& serial, const RegisteredPowerInput& input)
{
    runForPowerInput(db,
                     "INSERT INTO Powermonitoring_Info (PmI_Used, PmI_SyI_Serialnumber,"
                     " PmI_Powernumber, PmI_Powername) VALUES (?, ?, ?, '')",
                     serial, input);
}

bool updatePowerInput(Database& db, const QString& serial, const RegisteredPowerInput& input)
{
    runForPowerInput(db,
                     "UPDATE Powermonitoring_Info SET PmI_Used = ?"
                     " WHERE PmI_SyI_Serialnumber = ? AND PmI_Powernumber = ?",
                     serial, input);
    return db.changes() > 0;
}

void deleteRows(Database& db, const char* sql, const QString& serial)
{
    db.prepare(sql).bind(1, serial).run();
}

void deleteRowsOutside(Database& db, const char* sql, const QString& serial, int last)
{
    if (last > 0)
        db.prepare(sql).bind(1, serial).bind(2, last).run();
}

void registerNew(Database& db, const UnitRegistration& unit)
{
    const QString& serial = unit.unit.serialNumber;
    writeRegisteredUnit(db, unit.unit);
    // Rows left by an earlier registration of this serial number go.
    deleteRows(db, "DELETE FROM Sensors_Info WHERE SeI_SyI_Serialnumber = ?", serial);
    for (const RegisteredSensor& sensor : unit.sensors)
        insertSensor(db, serial, sensor);
    deleteRows(db, "DELETE FROM Powermonitoring_Info WHERE PmI_SyI_Serialnumber = ?", serial);
    for (const RegisteredPowerInput& input : unit.powerInputs)
        insertPowerInput(db, serial, input);
}

// Updates the row of each input, and adds the rows the unit lacks.
template <typename Input, typename Update, typename Insert>
void updateOrAdd(Database& db, const QString& serial, const std::vector<Input>& inputs,
                 Update update, Insert insert)
{
    for (const Input& input : inputs) {
        if (!update(db, serial, input))
            insert(db, serial, input);
    }
}

void registerKnown(Database& db, const UnitRegistration& unit, InputRange keep)
{
    const QString& serial = unit.unit.serialNumber;
    updateRegisteredUnit(db, unit.unit);
    updateOrAdd(db, serial, unit.sensors, updateSensor, insertSensor);
    deleteRowsOutside(db,
                      "DELETE FROM Sensors_Info WHERE SeI_SyI_Serialnumber = ?"
                      " AND (SeI_Sensornumber < 1 OR SeI_Sensornumber > ?)",
                      serial, keep.sensors);
    updateOrAdd(db, serial, unit.powerInputs, updatePowerInput, insertPowerInput);
    deleteRowsOutside(db,
                      "DELETE FROM Powermonitoring_Info WHERE PmI_SyI_Serialnumber = ?"
                      " AND (PmI_Powernumber < 1 OR PmI_Powernumber > ?)",
                      serial, keep.powerInputs);
}

} // namespace

bool registerUnit(Database& db, const UnitRegistration& unit, InputRange keep)
{
    Transaction transaction(db);
    const bool isNew = !isRegistered(db, unit.unit.serialNumber);
    if (isNew)
        registerNew(db, unit);
    else
        registerKnown(db, unit, keep);
    transaction.commit();
    return isNew;
}

void markOthersUnused(Database& db, const std::vector<QString>& found)
{
    QByteArray sql("UPDATE Systems_Info SET SyI_Used = 0");
    if (!found.empty()) {
        sql.append(" WHERE SyI_Serialnumber IS NULL OR SyI_Serialnumber NOT IN (?");
        for (std::size_t i = 1; i < found.size(); ++i)
            sql.append(", ?");
        sql.append(')');
    }
    Statement s = db.prepare(sql.constData());
    for (std::size_t i = 0; i < found.size(); ++i)
        s.bind(static_cast<int>(i) + 1, found[i]);
    s.run();
}

} // namespace store
