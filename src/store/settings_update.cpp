/*
 * Writes a unit's settings into its registration rows in one transaction: first the unit's
 * location number and name, then each listed sensor, then each listed mains input. Each kind of
 * row is updated through one prepared statement that is reset and bound again for every input. A
 * row that matches nothing throws StoreError before the commit.
 */
#include "store/settings_update.h"

namespace store {

namespace {

// Runs an UPDATE of one row; a row that is not there is an error.
void updateOne(Database& db, Statement& update, const QString& row)
{
    update.run();
    // No changed row means the WHERE matched nothing, so the serial or input number is not
    // registered.
    if (db.changes() == 0)
        throw StoreError(QStringLiteral("%1 is not registered").arg(row).toStdString());
}

// Names the row for the error message, as in "sensor 3 of unit" and the serial.
QString inputRow(const char* what, int number, const QString& serial)
{
    return QStringLiteral("%1 %2 of unit %3").arg(QLatin1String(what)).arg(number).arg(serial);
}

} // namespace

void applySettings(Database& db, const SettingsUpdate& update)
{
    Transaction transaction(db);
    Statement system =
        db.prepare("UPDATE Systems_Info SET SyI_Locationnumber = ?, SyI_Systemname = ?"
                   " WHERE SyI_Serialnumber = ?");
    system.bind(1, update.locationNumber).bind(2, update.name).bind(3, update.serial);
    updateOne(db, system, QStringLiteral("unit ") + update.serial);

    Statement sensor =
        db.prepare("UPDATE Sensors_Info SET SeI_Sensortype = ?, SeI_Maxlimit = ?, SeI_Minlimit = ?,"
                   " SeI_Maxlimitused = ?, SeI_Minlimitused = ?, SeI_Sensorname = ?, SeI_Used = ?"
                   " WHERE SeI_SyI_Serialnumber = ? AND SeI_Sensornumber = ?");
    for (const SensorSettings& s : update.sensors) {
        const RegisteredSensor& in = s.input;
        // The statement has already run for the previous input, so it is reset before its values
        // are bound again.
        sensor.reset();
        sensor.bind(1, in.type)
            .bind(2, in.maxLimit)
            .bind(3, in.minLimit)
            .bind(4, in.maxLimitUsed)
            .bind(5, in.minLimitUsed)
            .bind(6, s.name)
            .bind(7, in.used)
            .bind(8, update.serial)
            .bind(9, in.number);
        updateOne(db, sensor, inputRow("sensor", in.number, update.serial));
    }

    // COALESCE keeps the name of a row whose name is not given (the supply voltage).
    Statement power =
        db.prepare("UPDATE Powermonitoring_Info SET PmI_Powername = COALESCE(?, PmI_Powername),"
                   " PmI_Used = ? WHERE PmI_SyI_Serialnumber = ? AND PmI_Powernumber = ?");
    for (const PowerInputSettings& p : update.powerInputs) {
        power.reset();
        // A missing name binds NULL, which COALESCE turns into the stored name.
        if (p.name)
            power.bind(1, *p.name);
        else
            power.bindNull(1);
        power.bind(2, p.input.used).bind(3, update.serial).bind(4, p.input.number);
        updateOne(db, power, inputRow("mains input", p.input.number, update.serial));
    }
    // Reached only when every row was found.
    transaction.commit();
}

} // namespace store
