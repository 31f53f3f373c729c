/*
 * Runs the settings procedure: interactively from the menu through run, and headless for a serial
 * number through service. Both go through guarded, whose Hold takes the engine's settings window
 * for the whole run, and which turns a database error into a message and Failed. Each path finds
 * the unit, opens its line, reads the block with the security code, then builds the new block with
 * populate, validate and readBack against the block just read. write records the attempt in the
 * history before sending and records the outcome afterwards. Only a block the unit stored reaches
 * updateRegistration.
 */
#include "settings/procedure.h"

#include "face/problems.h"
#include "settings/block_changes.h"
#include "settings/log.h"
#include "settings/population.h"
#include "settings/registration_update.h"
#include "settings/transfer.h"
#include "settings/validation.h"
#include "store/change_history.h"
#include "store/settings_update.h"

#include <algorithm>
#include <functional>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace settings {

namespace {

// A security code has 4 to 8 characters, and each must be an ASCII digit.
constexpr int kShortestCode = 4;
constexpr int kLongestCode = 8;

// The engine's window and link for the length of a procedure.
class Hold {
  public:
    // endSettings runs only when beginSettings succeeded. Copying is deleted so it cannot run
    // twice.
    explicit Hold(schedule::Engine& engine) : engine_(engine), held_(engine.beginSettings()) {}
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold()
    {
        if (held_)
            engine_.endSettings();
    }
    [[nodiscard]] bool held() const { return held_; }

  private:
    schedule::Engine& engine_;
    bool held_;
};

// The clock of the editor's date and time lists, or nothing for the computer's clock.
std::optional<link::UnitClock> editorClock(const Contents& c)
{
    if (c.clockFromComputer)
        return std::nullopt;
    // The editor's lists count from zero: day position 0 is day 1 and month position 11 is month
    // 12, and the year list is offset by 2000.
    return link::UnitClock{c.hour, c.minute, c.day + 1, c.month + 1, c.year + 2000};
}

} // namespace

QString selectionLine(const store::RegisteredUnit& unit)
{
    QString line = QStringLiteral("Σειριακός αριθμός:") + unit.serialNumber
                   + QStringLiteral("   Moντέλο:") + unit.model
                   + QStringLiteral("   Αριθμός συστήματος:")
                   + QString::number(unit.locationNumber);
    // A unit with an empty name gets no description part.
    if (!unit.name.isEmpty())
        line += QStringLiteral("   Περιγραφή:") + unit.name;
    return line + QStringLiteral("   Θύρα επικοινωνίας:COM") + QString::number(unit.commPort);
}

QString otherSerialMessage(int comPort)
{
    return QStringLiteral("Εντοπίστηκε σύστημα με διαφορετικό αριθμό σειράς (serial number) στη "
                          "θύρα επικοινωνίας COM")
           + QString::number(comPort)
           + QStringLiteral(".\r\nΠαρακαλώ εκτελέστε την λειτουργία 'Αναζήτηση συστημάτων'.");
}

bool validSecurityCode(const QString& code)
{
    // Counts QChars: "1234" and "12345678" pass, "123", "123456789" and "12a4" fail.
    return code.size() >= kShortestCode && code.size() <= kLongestCode
           && std::all_of(code.begin(), code.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QString progressLabel(int percent)
{
    return QString::number(percent) + QStringLiteral(" %");
}

QString serverUser()
{
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no suggested size, so 16384 bytes are used instead.
    std::vector<char> buffer(static_cast<std::size_t>(suggested > 0 ? suggested : 16384));
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    // An account the system's user database does not know (a container's).
    return qEnvironmentVariable("USER");
}

Outcome Procedure::editUnitSettings(SettingsDialogs& dialogs)
{
    // The lambda runs inside guarded, so the window and link are held for every step of run.
    return guarded([&] { return run(dialogs); });
}

Outcome Procedure::readUnit(const QString& serial, const QString& code, Progress& progress,
                            Image* block)
{
    return service(serial, code, progress, block, nullptr);
}

Outcome Procedure::writeUnit(const QString& serial, const QString& code, const Image& image,
                             Progress& progress)
{
    Image read{};
    // The read buffer is local, because write only needs the unit's block to carry its bytes into
    // the new one.
    return service(serial, code, progress, &read, &image);
}

Outcome Procedure::guarded(const std::function<Outcome()>& steps)
{
    // The Hold is released when guarded returns, both on a normal return and after a StoreError is
    // caught.
    const Hold hold(parts_.engine);
    if (!hold.held())
        return Outcome::NotStarted;
    try {
        return steps();
    } catch (const store::StoreError& e) {
        qCWarning(lcSettings) << "database:" << e.what();
        parts_.messages.message(face::kAppTitle, face::databaseProblem(QString::fromUtf8(e.what())),
                                face::Icon::Critical);
        return Outcome::Failed;
    }
}

Outcome Procedure::run(SettingsDialogs& dialogs)
{
    face::Messages& messages = parts_.messages;
    schedule::Engine& engine = parts_.engine;
    const std::vector<store::RegisteredUnit> units = store::unitsInUse(parts_.db);
    if (units.empty()) {
        messages.message(kSettingsTitle, kNoUnits, face::Icon::Warning);
        return Outcome::Failed;
    }
    QStringList lines;
    for (const store::RegisteredUnit& unit : units)
        lines << selectionLine(unit);
    const std::optional<int> chosen = dialogs.selectSystem(lines);
    // An index outside the list is treated like a cancelled dialog.
    if (!chosen || *chosen < 0 || *chosen >= lines.size() || engine.settingsMustStop())
        return Outcome::Cancelled;
    const store::RegisteredUnit& unit = units[static_cast<std::size_t>(*chosen)];
    // Kept so it can become the editor's caption.
    const QString description = lines[*chosen];

    const std::unique_ptr<link::SerialLine> line = openUnit(parts_.lines, messages, unit);
    if (!line)
        return Outcome::Failed;
    Transfer transfer(*line, parts_.clock, messages, dialogs);
    const auto mustStop = [&engine] { return engine.settingsMustStop(); };

    Image read{};
    QString code;
    // An invalid code asks again without touching the line. A read that ends with neither Read,
    // Failed nor Stopped, such as WrongCode, also asks for the code again.
    for (;;) {
        const std::optional<QString> typed = dialogs.securityCode();
        if (!typed || engine.settingsMustStop())
            return Outcome::Cancelled;
        if (!validSecurityCode(*typed)) {
            messages.message(kInvalidCodeTitle, kInvalidCode, face::Icon::Warning);
            continue;
        }
        code = *typed;
        const ReadEnd end = transfer.read(code, mustStop, &read);
        if (end == ReadEnd::Read)
            break;
        if (end == ReadEnd::Failed)
            return Outcome::Failed;
        if (end == ReadEnd::Stopped)
            return Outcome::Cancelled;
    }

    Contents contents = populate(read, unit.model);
    // The editor opens with the computer's clock chosen; editorClock then gives no explicit time.
    contents.clockFromComputer = true;
    std::optional<Image> written;
    // Contents that fail a rule or give no block reopen the editor with the operator's edits kept.
    while (!written) {
        const std::optional<Contents> edited = dialogs.edit(kEditorCaption + description, contents);
        if (!edited || engine.settingsMustStop())
            return Outcome::Cancelled;
        contents = *edited;
        if (const std::optional<Failure> failure = validate(contents)) {
            messages.message(kValidationTitle, failure->message, face::Icon::Warning);
            continue;
        }
        written = readBack(contents, read);
        if (!written)
            messages.message(kValidationTitle, kUnusableContents, face::Icon::Warning);
    }
    return write(transfer, unit, code, read, *written, editorClock(contents));
}

Outcome Procedure::service(const QString& serial, const QString& code, Progress& progress,
                           Image* read, const Image* toWrite)
{
    return guarded([&] {
        const std::optional<store::RegisteredUnit> unit =
            store::findRegisteredUnit(parts_.db, serial);
        if (!unit || !unit->used)
            return Outcome::NoSuchUnit;
        if (!validSecurityCode(code)) {
            parts_.messages.message(kInvalidCodeTitle, kInvalidCode, face::Icon::Warning);
            return Outcome::Failed;
        }
        // What is to be written is checked before anything is sent.
        std::optional<Contents> contents;
        // The image to write is populated and validated before the port is opened, so a failing
        // rule costs no communication.
        if (toWrite) {
            contents = populate(*toWrite, unit->model);
            if (const std::optional<Failure> failure = validate(*contents)) {
                parts_.messages.message(kValidationTitle, failure->message, face::Icon::Warning);
                return Outcome::Failed;
            }
        }
        const std::unique_ptr<link::SerialLine> line =
            openUnit(parts_.lines, parts_.messages, *unit);
        if (!line)
            return Outcome::Failed;
        Transfer transfer(*line, parts_.clock, parts_.messages, progress);
        schedule::Engine& engine = parts_.engine;
        // Unlike run, a wrong code ends the service with Failed instead of asking again.
        switch (transfer.read(
            code, [&engine] { return engine.settingsMustStop(); }, read)) {
        case ReadEnd::Read:
            break;
        case ReadEnd::Stopped:
            return Outcome::Cancelled;
        case ReadEnd::WrongCode:
        case ReadEnd::Failed:
            return Outcome::Failed;
        }
        // With nothing to write, the block read into `read` is the result.
        if (!contents)
            return Outcome::Read;
        // Carried-over bytes come from the block just read from the unit, not from `toWrite`.
        const std::optional<Image> written = readBack(*contents, *read);
        if (!written) {
            parts_.messages.message(kValidationTitle, kUnusableContents, face::Icon::Warning);
            return Outcome::Failed;
        }
        // The last chance to stop before anything is sent.
        if (engine.settingsMustStop())
            return Outcome::Cancelled;
        return write(transfer, *unit, code, *read, *written, std::nullopt);
    });
}

Outcome Procedure::write(Transfer& transfer, const store::RegisteredUnit& unit, const QString& code,
                         const Image& read, const Image& written, std::optional<link::UnitClock> at)
{
    // Nothing is sent before the attempt is kept: the history never misses a write.
    const std::int64_t change = store::recordSettingsWriteAttempt(
        parts_.db, writeAttempt(unit.serialNumber, unit.model, read, written, serverUser(),
                                parts_.clock.nowMs()));
    const bool stored = transfer.write(unit, code, written, at);
    // Recorded for both success and failure, so no attempt stays without an outcome.
    store::recordOutcome(parts_.db, change,
                         stored ? store::ChangeOutcome::Done : store::ChangeOutcome::Failed,
                         parts_.clock.nowMs());
    if (!stored)
        return Outcome::Failed;
    return updateRegistration(unit, written);
}

Outcome Procedure::updateRegistration(const store::RegisteredUnit& unit, const Image& written)
{
    // The registration tables follow the block written, decoded with the layout of the unit's
    // model.
    store::applySettings(parts_.db,
                         registrationUpdate(unit.serialNumber, layoutOf(unit.model), written));
    return Outcome::Written;
}

} // namespace settings
