#include "store/live_state.h"

#include <algorithm>

namespace store {

namespace {

// A unit, or one input of it: the key of a live-state row. The serial number binds
// first, then the input number when there is one.
struct RowKey {
    const QString& serial;
    std::optional<int> input;
};

// Binds the key from parameter `first` on; returns the next free parameter.
int bindKey(Statement& s, const RowKey& key, int first = 1)
{
    s.bind(first, key.serial);
    if (!key.input)
        return first + 1;
    s.bind(first + 1, *key.input);
    return first + 2;
}

Value orNull(std::optional<std::int64_t> v)
{
    return v ? Value{*v} : Value{};
}

// Binds an event's date-time and counter from parameter `first` on; returns the next.
int bindWhen(Statement& s, const EventWhen& when, int first)
{
    s.bind(first, when.recorded).bind(first + 1, orNull(when.beforeCounter));
    return first + 2;
}

// Adds the keyed row (key columns only) when there is none. `insert` takes the key
// twice: the row's values (cast, since the server finds no type for a parameter that
// stands alone in a SELECT list), then those its NOT EXISTS looks for. Nothing is read
// back, so that a batch goes on without waiting.
void ensureRow(Database& db, const char* insert, const RowKey& key)
{
    Statement add = db.prepare(insert);
    bindKey(add, key, bindKey(add, key));
    add.run();
}

// Replaces the keyed rows by one row per item, in one transaction, so that a reader
// sees the old list or the new one, never a mix. `bindItem(statement, item, number,
// first)` binds the item's columns from parameter `first` on; `number` counts from 1.
template <typename Item, typename BindItem>
void replaceList(Database& db, const char* remove, const char* insert, const RowKey& key,
                 const std::vector<Item>& items, BindItem bindItem)
{
    Transaction transaction(db, Batching::On);
    Statement removal = db.prepare(remove);
    bindKey(removal, key);
    removal.run();
    Statement addition = db.prepare(insert);
    int number = 0;
    for (const Item& item : items) {
        addition.reset();
        bindItem(addition, item, ++number, bindKey(addition, key));
        addition.run();
    }
    transaction.commit();
}

} // namespace

void mirrorFaults(Database& db, const QString& serial, const std::vector<UnitFault>& faults)
{
    std::vector<UnitFault> distinct;
    for (const UnitFault& f : faults) {
        if (std::find(distinct.begin(), distinct.end(), f) == distinct.end())
            distinct.push_back(f);
    }
    replaceList(
        db, "DELETE FROM Systems_Faults WHERE SyF_SyI_Serialnumber = ?",
        "INSERT INTO Systems_Faults (SyF_SyI_Serialnumber, SyF_Faulttype, SyF_Faultinfo) "
        "VALUES (?, ?, ?)",
        {serial, std::nullopt}, distinct,
        [](Statement& s, const UnitFault& f, int /*number*/, int first) {
            s.bind(first, static_cast<int>(f.type)).bind(first + 1, QString::number(f.number));
        });
}

void writeSystemCondition(Database& db, const QString& serial, const SystemCondition& condition)
{
    const RowKey key{serial, std::nullopt};
    Transaction transaction(db, Batching::On);
    ensureRow(db,
              "INSERT INTO Systems_Current_Condition (SyCC_SyI_Serialnumber) "
              "SELECT CAST(? AS TEXT) WHERE NOT EXISTS (SELECT 1 FROM Systems_Current_Condition "
              "WHERE SyCC_SyI_Serialnumber = ?)",
              key);
    Statement update = db.prepare(
        "UPDATE Systems_Current_Condition SET SyCC_Alarmcondition = ?, SyCC_RelayBcondition = ?, "
        "SyCC_Inacall = ?, SyCC_Rtc = ? WHERE SyCC_SyI_Serialnumber = ?");
    update.bind(1, condition.alarmCondition)
        .bind(2, condition.relayBCondition)
        .bind(3, condition.inCall)
        .bind(4, condition.rtc);
    bindKey(update, key, 5);
    update.run();
    if (const auto& file = condition.eventsFile) {
        Statement pointers =
            db.prepare("UPDATE Systems_Current_Condition SET SyCC_EventsFile_Firstpage = ?, "
                       "SyCC_EventsFile_Lastpage = ?, SyCC_EventsFile_Pagebyteswritten = ?, "
                       "SyCC_EventsFile_Lastpagesn = ? WHERE SyCC_SyI_Serialnumber = ?");
        pointers.bind(1, file->firstPage)
            .bind(2, file->lastPage)
            .bind(3, file->last.pageBytes)
            .bind(4, file->last.pageSerial);
        bindKey(pointers, key, 5);
        pointers.run();
    }
    transaction.commit();
}

void mirrorMainsEvents(Database& db, const QString& serial, const std::vector<MainsEvent>& events)
{
    replaceList(db, "DELETE FROM Powermonitoring_Events WHERE PmE_SyI_Serialnumber = ?",
                "INSERT INTO Powermonitoring_Events (PmE_SyI_Serialnumber, "
                "PmE_Eventpowercondition, PmE_Recordeddatetime, PmE_BeforeCounter, "
                "PmE_Recipients, PmE_Eventnumber) VALUES (?, ?, ?, ?, ?, ?)",
                {serial, std::nullopt}, events,
                [](Statement& s, const MainsEvent& e, int number, int first) {
                    s.bind(first, e.powerCondition);
                    const int next = bindWhen(s, e.when, first + 1);
                    s.bind(next, e.recipients).bind(next + 1, number);
                });
}

void writeMainsConditions(Database& db, const QString& serial,
                          const std::vector<MainsCondition>& conditions)
{
    Transaction transaction(db, Batching::On);
    for (const MainsCondition& c : conditions) {
        const RowKey key{serial, c.input};
        ensureRow(db,
                  "INSERT INTO Powermonitoring_Current_Condition (PmCC_SyI_Serialnumber, "
                  "PmCC_Powernumber) SELECT CAST(? AS TEXT), CAST(? AS INTEGER) "
                  "WHERE NOT EXISTS (SELECT 1 FROM Powermonitoring_Current_Condition "
                  "WHERE PmCC_SyI_Serialnumber = ? AND PmCC_Powernumber = ?)",
                  key);
        // Without a reported condition the stored one is written back unchanged.
        Statement update =
            db.prepare("UPDATE Powermonitoring_Current_Condition SET PmCC_Powerfault = ?, "
                       "PmCC_Powercondition = COALESCE(?, PmCC_Powercondition) "
                       "WHERE PmCC_SyI_Serialnumber = ? AND PmCC_Powernumber = ?");
        update.bind(1, c.fault);
        if (c.powered)
            update.bind(2, *c.powered);
        else
            update.bindNull(2);
        bindKey(update, key, 3);
        update.run();
    }
    transaction.commit();
}

void mirrorSensorEvents(Database& db, const QString& serial, int sensor,
                        const std::vector<SensorEvent>& events)
{
    replaceList(db,
                "DELETE FROM Sensors_Events WHERE SeE_SyI_Serialnumber = ? "
                "AND SeE_Sensornumber = ?",
                "INSERT INTO Sensors_Events (SeE_SyI_Serialnumber, SeE_Sensornumber, "
                "SeE_Eventtype, SeE_Recordedvalue, SeE_Recordeddatetime, SeE_BeforeCounter, "
                "SeE_Recipients, SeE_Eventnumber) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                {serial, sensor}, events,
                [](Statement& s, const SensorEvent& e, int number, int first) {
                    s.bind(first, e.type).bind(first + 1, e.value);
                    const int next = bindWhen(s, e.when, first + 2);
                    s.bind(next, e.recipients).bind(next + 1, number);
                });
}

void writeSensorCondition(Database& db, const QString& serial, const SensorCondition& condition)
{
    const RowKey key{serial, condition.sensor};
    Transaction transaction(db, Batching::On);
    ensureRow(db,
              "INSERT INTO Sensors_Current_Condition (SeCC_SyI_Serialnumber, SeCC_Sensornumber) "
              "SELECT CAST(? AS TEXT), CAST(? AS INTEGER) "
              "WHERE NOT EXISTS (SELECT 1 FROM Sensors_Current_Condition "
              "WHERE SeCC_SyI_Serialnumber = ? AND SeCC_Sensornumber = ?)",
              key);
    Statement update =
        db.prepare("UPDATE Sensors_Current_Condition SET SeCC_Currvalue = ?, SeCC_Outofbounds = ?, "
                   "SeCC_Notpowered = ?, SeCC_Firstpage = ?, SeCC_Lastpage = ?, "
                   "SeCC_Pagebyteswritten = ?, SeCC_Lastpagesn = ? "
                   "WHERE SeCC_SyI_Serialnumber = ? AND SeCC_Sensornumber = ?");
    update.bind(1, condition.value)
        .bind(2, condition.outOfBounds)
        .bind(3, condition.notPowered)
        .bind(4, condition.records.firstPage)
        .bind(5, condition.records.lastPage)
        .bind(6, condition.records.last.pageBytes)
        .bind(7, condition.records.last.pageSerial);
    bindKey(update, key, 8);
    update.run();
    transaction.commit();
}

} // namespace store
