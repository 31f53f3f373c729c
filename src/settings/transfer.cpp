/*
 * Runs the serial exchanges of the settings procedure on one open line. openUnit opens a
 * registered unit's port and keeps the line only when the unit answers with the registered serial.
 * A Transfer built on that line then either reads the block piece by piece or writes it. A write
 * starts programming, switching to the programming speed if asked, streams the image as records
 * plus an end record, ends the stream, sets the clock and checks storage. Every failure goes
 * through failed(), which shows one message and closes the progress window, so callers only test
 * the returned value.
 */
#include "settings/transfer.h"

#include "link/unit_commands.h"
#include "settings/log.h"
#include "settings/procedure.h"

namespace settings {

namespace {

// Reading and streaming treat the editor's image as exactly the unit's settings block, and a size
// mismatch stops the build.
static_assert(kImageBytes == link::kSettingsBytes);

constexpr int kSpeedSwitchMs = 2000;
constexpr int kRecordsPercent = 80; // the records fill the bar up to here
// The end record shows at 90; the clock and the storage check then take the bar to 100.
constexpr int kEndRecordPercent = 90;
constexpr int kDonePercent = 100;

struct ResultText {
    QString text;
    face::Icon icon;
};

// What a failed exchange tells the operator. `versionMatters`: a command the unit
// does not take means its firmware cannot be programmed from here.
ResultText resultText(link::Result result, bool versionMatters)
{
    // Checked first, so a unit busy programming gets the warning whatever versionMatters says.
    if (result == link::Result::UnitProgramming)
        return {kUnitProgramming, face::Icon::Warning};
    if (result == link::Result::NotSupported && versionMatters)
        return {kNotSupported, face::Icon::Warning};
    // Every other result is shown as a communication problem with the critical icon, including
    // NotSupported when versionMatters is false.
    return {kCommunicationProblem, face::Icon::Critical};
}

} // namespace

link::UnitClock unitClockOf(const QDateTime& at)
{
    const QDate d = at.date();
    const QTime t = at.time();
    // The fields follow link::UnitClock's order of hour, minute, day, month, year, and the year is
    // passed as QDate gives it.
    return {t.hour(), t.minute(), d.day(), d.month(), d.year()};
}

std::unique_ptr<link::SerialLine> openUnit(link::LineFactory& lines, face::Messages& messages,
                                           const store::RegisteredUnit& unit)
{
    QString why;
    std::unique_ptr<link::SerialLine> line =
        lines.open(unit.commPort, static_cast<int>(unit.baudRate), &why);
    // The reason for the failed open goes only to the log; the operator sees the general port
    // message.
    if (!line) {
        qCWarning(lcSettings) << "COM" << unit.commPort << why;
        messages.message(kSettingsTitle, kPortProblem, face::Icon::Critical);
        return nullptr;
    }
    const link::Reply<link::Identity> identity = link::readIdentity(*line);
    // versionMatters is true here, so a unit that rejects the identity command is reported as
    // firmware this program cannot program.
    if (!identity.ok()) {
        const ResultText shown = resultText(identity.result, true);
        messages.message(kSettingsTitle, shown.text, shown.icon);
        return nullptr;
    }
    // A different unit on the port is refused, so settings meant for one serial never reach
    // another.
    if (identity.value.serial != unit.serialNumber) {
        qCWarning(lcSettings) << "COM" << unit.commPort << "answers as" << identity.value.serial;
        messages.message(kSettingsTitle, otherSerialMessage(unit.commPort), face::Icon::Warning);
        return nullptr;
    }
    // The caller owns the line, and each early return above destroys it.
    return line;
}

ReadEnd Transfer::read(const QString& code, const std::function<bool()>& mustStop, Image* block)
{
    progress_.showProgress(kReadCaption);
    for (int piece = 0; piece < link::kSettingsPieces; ++piece) {
        // Checked before each piece, so after Stopped the block may be only partly filled.
        if (mustStop()) {
            progress_.closeProgress();
            return ReadEnd::Stopped;
        }
        std::uint8_t answer = 0;
        // Piece n is written into the block starting at byte n * kSettingsPieceBytes.
        const auto into = std::span<std::uint8_t, link::kSettingsPieceBytes>(
            block->data() + piece * link::kSettingsPieceBytes, link::kSettingsPieceBytes);
        const link::Result result = link::readSettingsPiece(line_, code, piece, &answer, into);
        if (result != link::Result::Ok) {
            // failed() closes the progress window, so every error return leaves it closed.
            failed(result, true);
            return ReadEnd::Failed;
        }
        if (answer == link::answer::kWrongCode) {
            failed(kWrongCode, face::Icon::Critical);
            return ReadEnd::WrongCode;
        }
        if (answer == link::answer::kReadFailed) {
            failed(kCommunicationProblem, face::Icon::Critical);
            return ReadEnd::Failed;
        }
        // Scaled so that the last piece shows 100: with 16 pieces, piece 0 shows 0, piece 8 shows
        // 53 and piece 15 shows 100.
        progress_.setProgress(progressLabel(piece * 100 / (link::kSettingsPieces - 1)));
    }
    progress_.closeProgress();
    return ReadEnd::Read;
}

bool Transfer::write(const store::RegisteredUnit& unit, const QString& code, const Image& image,
                     std::optional<link::UnitClock> at)
{
    progress_.showProgress(kWriteCaption);
    // startProgramming shows its own message and closes the progress window before returning
    // false.
    if (!startProgramming(code))
        return false;
    if (!stream(image)) {
        // The unit must not stay in programming: released before the operator reads why.
        link::sendEndRecord(line_);
        return failed(kWriteFailed, face::Icon::Critical);
    }
    // The stream is ended with the unit's registered baud rate, the speed the line was opened at
    // before any switch.
    if (!link::endSettingsStream(line_, static_cast<int>(unit.baudRate)))
        return failed(kCommunicationProblem, face::Icon::Critical);

    // A clock given by the caller is used as it is; otherwise the injected clock's now() is
    // converted.
    const link::UnitClock clock = at.value_or(unitClockOf(clock_.now()));
    if (const link::Result r = link::setUnitClock(line_, code, clock); r != link::Result::Ok)
        return failed(r, false);
    progress_.setProgress(progressLabel(kDonePercent));
    bool notStored = false;
    if (const link::Result r = link::checkSettingsStored(line_, &notStored); r != link::Result::Ok)
        return failed(r, false);
    // The exchanges succeeded but the unit reports the block as not stored, which is still a
    // failure.
    if (notStored)
        return failed(kNotStored, face::Icon::Critical);
    progress_.closeProgress();
    qCInfo(lcSettings) << "settings stored by" << unit.serialNumber;
    return true;
}

// Command 11 until the unit goes ahead; a unit that asks for the programming speed
// is asked once more at that speed.
bool Transfer::startProgramming(const QString& code)
{
    // Allows one switch of speed: a second kSwitchSpeed answer fails, so the command is sent at
    // most twice.
    bool switched = false;
    for (;;) {
        std::uint8_t answer = 0;
        const link::Result result = link::startSettingsWrite(line_, code, &answer);
        if (result != link::Result::Ok)
            return failed(result, true);
        if (answer == link::answer::kWrongCode)
            return failed(kWrongCode, face::Icon::Critical);
        // Any answer other than wrong code or switch speed counts as the go-ahead.
        if (answer != link::answer::kSwitchSpeed)
            return true;
        if (switched) {
            qCWarning(lcSettings) << "the unit asks for the programming speed again";
            return failed(kCommunicationProblem, face::Icon::Critical);
        }
        // Waits kSpeedSwitchMs, then changes the line to the programming baud, and the next pass
        // repeats the command at that speed.
        link::commDelay(line_, kSpeedSwitchMs);
        if (!line_.setBaudRate(link::kProgrammingBaud))
            return failed(kCommunicationProblem, face::Icon::Critical);
        switched = true;
    }
}

bool Transfer::stream(const Image& image)
{
    link::beginSettingsStream(line_);
    // One record per kRecordBytes from address 0, while the record's start is below kImageBytes.
    for (int address = 0; address < kImageBytes; address += link::kRecordBytes) {
        if (!link::sendRecord(line_, clock_, link::settingsRecord(image, address)))
            return false;
        // The address is scaled onto 0..80, so a record halfway through the image shows about 40.
        progress_.setProgress(progressLabel(address * kRecordsPercent / (kImageBytes - 1)));
    }
    progress_.setProgress(progressLabel(kEndRecordPercent));
    // The end record closes the stream, and whether it was sent is the result.
    return link::sendRecord(line_, clock_, link::kEndRecord);
}

// Both overloads return false, so callers can write return failed(...).
bool Transfer::failed(link::Result result, bool versionMatters)
{
    const ResultText shown = resultText(result, versionMatters);
    return failed(shown.text, shown.icon);
}

bool Transfer::failed(const QString& text, face::Icon icon)
{
    messages_.message(kSettingsTitle, text, icon);
    progress_.closeProgress();
    return false;
}

} // namespace settings
