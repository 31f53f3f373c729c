#pragma once
// The operator's names of a unit and of its inputs (Systems_Info, Sensors_Info,
// Powermonitoring_Info). Each setter returns false, with nothing changed, when the
// row does not exist.

#include "store/database.h"

#include <QString>

namespace store {

[[nodiscard]] bool setSystemName(Database& db, const QString& serial, const QString& name);
[[nodiscard]] bool setSensorName(Database& db, const QString& serial, int sensorNumber,
                                 const QString& name);
[[nodiscard]] bool setMainsName(Database& db, const QString& serial, int powerNumber,
                                const QString& name);

} // namespace store
