#include "detect/detection.h"

#include "detect/log.h"
#include "link/models.h"
#include "schedule/unit_rows.h"
#include "store/registration.h"
#include "store/systems.h"

#include <optional>

namespace detect {

namespace {

// The input rows a known unit keeps; every row for a model of neither family.
store::InputRange inputRange(const QString& model)
{
    if (!link::isFamily1(model) && !link::isFamily2(model))
        return {};
    return {link::sensorCount(model), link::mainsCount(model)};
}

QString listed(const QStringList& serials)
{
    return serials.isEmpty() ? QStringLiteral("-") : serials.join(QStringLiteral(", "));
}

} // namespace

QString registrationFailed(const QString& detail, const QStringList& registered,
                           const QStringList& notRegistered)
{
    return QStringLiteral("Πρόβλημα στη βάση δεδομένων κατά την καταχώριση των συστημάτων: %1"
                          "\r\nΚαταχωρίστηκαν: %2\r\nΔεν καταχωρίστηκαν: %3")
        .arg(detail, listed(registered), listed(notRegistered));
}

Outcome Detection::toggleSearch()
{
    if (!parts_.engine.searching())
        return search();
    parts_.engine.cancelSearch();
    return Outcome::StopRequested;
}

Outcome Detection::search()
{
    schedule::Engine& engine = parts_.engine;
    if (!engine.beginSearch())
        return Outcome::NotStarted;
    const std::vector<DetectedUnit> units =
        walkPorts(parts_.lines, parts_.status, [&engine] { return engine.searchMustStop(); });
    if (engine.searchMustStop()) {
        qCInfo(lcDetect) << "search cancelled; nothing registered";
        engine.endSearch(std::nullopt);
        return Outcome::Cancelled;
    }
    const Outcome outcome = registerFound(units);
    // After a failed registration the units in use may be those of before: the
    // connect button stays as it was.
    std::optional<bool> connectEnabled;
    if (outcome != Outcome::RegistrationFailed)
        connectEnabled = outcome == Outcome::Registered;
    engine.endSearch(connectEnabled);
    return outcome;
}

// One transaction per unit. A database error stops the registration there: the
// units before it stay registered, the in-use marks of the others stay as they were,
// and the operator is told which units are which.
Outcome Detection::registerFound(const std::vector<DetectedUnit>& units)
{
    QStringList registered;
    QStringList serials;
    for (const DetectedUnit& unit : units)
        serials << unit.unit.serialNumber;
    try {
        for (const DetectedUnit& unit : units) {
            store::registerUnit(parts_.db, unit, inputRange(unit.unit.model));
            registered << unit.unit.serialNumber;
        }
        store::markOthersUnused(parts_.db, std::vector<QString>(serials.cbegin(), serials.cend()));
    } catch (const store::StoreError& e) {
        qCWarning(lcDetect) << "registration failed:" << e.what();
        showRegistered(units);
        const QStringList notRegistered = serials.mid(registered.size());
        parts_.messages.message(
            face::kAppTitle,
            registrationFailed(QString::fromUtf8(e.what()), registered, notRegistered),
            face::Icon::Critical);
        return Outcome::RegistrationFailed;
    }
    showRegistered(units);
    if (units.empty()) {
        parts_.messages.message(face::kAppTitle, kNoneFound, face::Icon::Critical);
        return Outcome::NoneFound;
    }
    parts_.messages.message(face::kAppTitle, kSearchDone, face::Icon::Exclamation);
    return Outcome::Registered;
}

// The table lists the units in use as the database now holds them, so that a known
// unit shows the name it keeps; what the search found when the database cannot be read.
void Detection::showRegistered(const std::vector<DetectedUnit>& units)
{
    try {
        parts_.board.show(schedule::unitRows(store::unitsInUse(parts_.db)));
        return;
    } catch (const store::StoreError& e) {
        qCWarning(lcDetect) << "units in use not readable:" << e.what();
    }
    std::vector<store::RegisteredUnit> found;
    for (const DetectedUnit& unit : units)
        found.push_back(unit.unit);
    parts_.board.show(schedule::unitRows(found));
}

} // namespace detect
