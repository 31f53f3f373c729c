#pragma once
// What a terminal of the database reads to show the installation as it stands: every
// registered unit with its live state, its faults, its mains inputs and its sensors,
// read in one read transaction so that the picture holds together.

#include "store/database.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace store {

struct SensorView {
    int number = 0;      // SeI_Sensornumber
    int type = 0;        // SeI_Sensortype: 0 temperature, 1 humidity, 2 contact, 3 pressure
    QString name;        // SeI_Sensorname
    bool used = false;   // SeI_Used = 1
    double maxLimit = 0; // SeI_Maxlimit
    double minLimit = 0; // SeI_Minlimit
    bool maxLimitUsed = false;
    bool minLimitUsed = false;
    // Sensors_Current_Condition: nullopt when the server has not read the sensor in
    // its present run.
    std::optional<double> value;
    int outOfBounds = 0;
    bool notPowered = false;
};

struct MainsView {
    int number = 0; // PmI_Powernumber
    QString name;   // PmI_Powername
    bool used = false;
    // Powermonitoring_Current_Condition: nullopt when not read in the present run.
    std::optional<bool> fault;
    std::optional<bool> powered; // PmCC_Powercondition; nullopt also when NULL
};

struct FaultView {
    int type = 0;   // SyF_Faulttype: 0 the unit itself, 1 a sensor input
    int number = 0; // SyF_Faultinfo as a number (rows that hold no number are skipped)
};

// SyCC_* of a unit; absent until the server's first visit in its present run.
struct ConditionView {
    int alarmCondition = 0;
    int relayBCondition = 0;
    bool inCall = false;
    QDateTime rtc; // invalid when NULL
};

struct UnitView {
    QString serial;
    QString model;
    QString softver;
    QString hardver;
    int port = 0;
    std::int64_t baudrate = 0;
    int locationNumber = 0;
    QString name;
    int online = 0; // SyI_Online
    std::optional<ConditionView> condition;
    std::vector<FaultView> faults;   // system faults first, each by number
    std::vector<MainsView> mains;    // by input number
    std::vector<SensorView> sensors; // every row, by input number
};

// The units in use (SyI_Used), in the order of registration.
[[nodiscard]] std::vector<UnitView> unitsView(Database& db);

} // namespace store
