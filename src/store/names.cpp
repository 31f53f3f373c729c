/*
 * Renames a unit or one of its sensor or mains inputs by updating the name column of a single row
 * in Systems_Info, Sensors_Info or Powermonitoring_Info. Both input setters share one helper,
 * which binds the name, serial and input number in that order, so their UPDATE text must place its
 * placeholders in that order. Each setter reports whether the UPDATE matched a row.
 */
#include "store/names.h"

namespace store {

namespace {

// `update` sets the name (parameter 1) of the row of (serial, input) (parameters 2, 3).
bool setInputName(Database& db, const char* update, const QString& serial, int input,
                  const QString& name)
{
    db.prepare(update).bind(1, name).bind(2, serial).bind(3, input).run();
    // The count is read straight after the run, so it belongs to this UPDATE and no later
    // statement.
    return db.changes() > 0;
}

} // namespace

bool setSystemName(Database& db, const QString& serial, const QString& name)
{
    db.prepare("UPDATE Systems_Info SET SyI_Systemname = ? WHERE SyI_Serialnumber = ?")
        .bind(1, name)
        .bind(2, serial)
        .run();
    return db.changes() > 0;
}

bool setSensorName(Database& db, const QString& serial, int sensorNumber, const QString& name)
{
    return setInputName(db,
                        "UPDATE Sensors_Info SET SeI_Sensorname = ?"
                        " WHERE SeI_SyI_Serialnumber = ? AND SeI_Sensornumber = ?",
                        serial, sensorNumber, name);
}

bool setMainsName(Database& db, const QString& serial, int powerNumber, const QString& name)
{
    return setInputName(db,
                        "UPDATE Powermonitoring_Info SET PmI_Powername = ?"
                        " WHERE PmI_SyI_Serialnumber = ? AND PmI_Powernumber = ?",
                        serial, powerNumber, name);
}

} // namespace store
