/*
 * Simulates one unit's side of the serial protocol, one byte at a time. respond takes each byte
 * with the line speed and either feeds the settings-programming stream or builds a command frame
 * in frame_, acknowledging each byte. completeFrame then answers a frame whose check byte matches,
 * with bytes from reply. Before each reply, advanceMemory brings the per-input records files and
 * the event file up to the unit's standard time, so read commands see memory written up to that
 * moment. Fault rules added by setFault are taken by takeFault at the first byte of each frame and
 * change the acks or the reply of that one exchange.
 */
#include "sim/unit.h"

#include "link/fields.h"
#include "link/frame.h"
#include "link/geometry.h"
#include "link/models.h"
#include "sim/firmware.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

namespace sim {

namespace {

using link::Command;

// A pause longer than this inside a frame means the sender gave the frame up.
constexpr std::int64_t kFrameGapMs = 3000;
// How long the unit waits at 115200 for the repeated command 11, and how long a
// silent record stream keeps it in programming.
constexpr std::int64_t kProgrammingWaitMs = 10000;
// listeningBaud returns this speed in every mode other than Frames, and programmingRequest
// compares the line speed against it.
constexpr int kProgrammingBaud = 115200;
// The unit gives up logging what it cannot keep: the event ring holds 48 entries a page.
constexpr int kEventBacklog = link::kEventRingPages * 48;

struct FaultName {
    Fault fault;
    const char* name;
};
// Serves both faultFromName and faultName; these are the names that --unit fault= accepts.
constexpr std::array<FaultName, 10> kFaultNames{{
    {Fault::None, "none"},
    {Fault::NoAnswer, "no-answer"},
    {Fault::WrongAck, "wrong-ack"},
    {Fault::RepeatAck, "repeat-ack"},
    {Fault::BadReplyCheck, "bad-reply-check"},
    {Fault::ShortReply, "short-reply"},
    {Fault::TrailingBytes, "trailing-bytes"},
    {Fault::Programming, "programming"},
    {Fault::Unplugged, "unplugged"},
    {Fault::BadBlockXor, "bad-block-xor"},
}};

// Drops seconds and milliseconds and keeps the time spec; for example, 10:37:42.5 becomes
// 10:37:00.
QDateTime wholeMinute(const QDateTime& t)
{
    const QTime time = t.time();
    return QDateTime(t.date(), QTime(time.hour(), time.minute()), t.timeSpec());
}

// For example, 0 becomes 1 and 2000 becomes 1440.
int clampMinutes(int minutes)
{
    return std::clamp(minutes, 1, 1440);
}

// Builds the defaults for the unit's settings image. Each input's point name is copied from the
// factory image, 25 bytes per input starting at pointNames, and stops at the first zero byte. The
// slot index is the count of inputs pushed so far, so the third input reads from pointNames + 50.
SettingsDefaults settingsOf(const UnitConfig& cfg)
{
    SettingsDefaults d;
    d.layout = layoutForModel(cfg.model);
    d.securityCode = cfg.securityCode;
    d.systemNumber = cfg.location;
    d.monitoredMains = cfg.extraMains;
    // The point names the unit leaves the factory with.
    const SettingsImage factory = defaultSettings(d);
    const LayoutOffsets& o = offsetsOf(d.layout);
    for (const SensorInput& s : sensorInputs(cfg)) {
        InputDefaults in;
        const int nameAt = o.pointNames + 25 * static_cast<int>(d.inputs.size());
        for (int i = 0; i < 25 && factory[static_cast<std::size_t>(nameAt + i)] != 0; ++i)
            in.name.push_back(factory[static_cast<std::size_t>(nameAt + i)]);
        in.active = s.inUse;
        in.typeCode = s.typeCode;
        in.upper = s.upperLimit;
        in.lower = s.lowerLimit;
        in.upperUsed = s.upperEnabled;
        in.lowerUsed = s.lowerEnabled;
        in.logMinutes = clampMinutes(cfg.loggingMinutes);
        d.inputs.push_back(in);
    }
    return d;
}

int byteAt(const SettingsImage& image, int offset)
{
    return image[static_cast<std::size_t>(offset)];
}

} // namespace

// Linear search with an exact, case-sensitive match; an unknown name gives nullopt.
std::optional<Fault> faultFromName(const QString& name)
{
    for (const FaultName& f : kFaultNames) {
        if (name == QLatin1String(f.name))
            return f.fault;
    }
    return std::nullopt;
}

// A value missing from the table gives an empty string.
QString faultName(Fault fault)
{
    for (const FaultName& f : kFaultNames) {
        if (f.fault == fault)
            return QString::fromLatin1(f.name);
    }
    return {};
}

// settings_ is built from cfg_, because the parameter has already been moved from.
Unit::Unit(UnitConfig cfg, const link::Clock& clock)
    : cfg_(std::move(cfg)), clock_(clock), settings_(settingsOf(cfg_))
{
    const int inputs = link::sensorCount(cfg_.model);
    records_.reserve(static_cast<std::size_t>(inputs));
    for (int i = 0; i < inputs; ++i)
        records_.emplace_back(clampMinutes(cfg_.loggingMinutes));

    // The unit has been logging for a while before the simulation starts.
    const QDateTime from = wholeMinute(standardNow().addDays(-std::max(0, cfg_.historyDays)));
    const auto used = sensorInputs(cfg_);
    for (int i = 0; i < inputs; ++i) {
        if (used[static_cast<std::size_t>(i)].inUse)
            records_[static_cast<std::size_t>(i)].start(from);
    }
    if (cfg_.spike) {
        if (cfg_.spike->input < 1 || cfg_.spike->input > inputs)
            throw std::invalid_argument("spike on input " + std::to_string(cfg_.spike->input)
                                        + " of a unit with " + std::to_string(inputs));
        records_[static_cast<std::size_t>(cfg_.spike->input - 1)].setSpike(
            standardNow().addSecs(-60LL * cfg_.spike->minutesAgo), cfg_.spike->value);
    }
    // The gap is set on every records file, including those of inputs not in use.
    if (cfg_.gap) {
        const QDateTime gapFrom = standardNow().addSecs(-60LL * cfg_.gap->minutesAgo);
        for (RecordsFile& file : records_)
            file.setGap(gapFrom, gapFrom.addSecs(60LL * cfg_.gap->minutes));
    }
    // The first event falls one event period after the start of the history. With events=0,
    // nextEvent_ stays invalid and writeEvents does nothing.
    if (cfg_.eventMinutes > 0)
        nextEvent_ = from.addSecs(60LL * cfg_.eventMinutes);
    // Writes the whole history, from `from` up to now, before the first byte arrives.
    advanceMemory();
}

Unit::~Unit() = default;

// A None fault removes the rules for that command, or every rule when command is 0. For example,
// (None, _, 5) removes only the rules with command 5 and keeps the rules with command 0. Rules are
// appended, and takeFault takes the earliest one that matches.
void Unit::setFault(Fault f, int times, int command)
{
    if (f == Fault::None) {
        std::erase_if(faults_, [command](const FaultRule& r) {
            return command == 0 || r.command == command;
        });
        return;
    }
    if (times != 0)
        faults_.push_back({f, times, command});
}

void Unit::clearFaults()
{
    faults_.clear();
    // Clearing faults also brings back a unit that an unplugged fault had silenced.
    plugIn();
}

void Unit::plugIn()
{
    if (unplugged_) {
        // Plugged in again: whatever half frame it held is lost.
        unplugged_ = false;
        position_ = 0;
    }
}

void Unit::setUnsupported(std::set<int> commands)
{
    unsupported_ = std::move(commands);
}

void Unit::setReportedSerial(QString serial)
{
    reportedSerial_ = std::move(serial);
}

int Unit::listeningBaud() const
{
    return mode_ == Mode::Frames ? cfg_.baud : kProgrammingBaud;
}

bool Unit::commandSupported(int command) const
{
    return firmwareKnows(cfg_, command) && !unsupported_.contains(command);
}

QDateTime Unit::standardNow() const
{
    // The shared clock is shifted by this unit's own offset, which only setClock changes.
    return standardTimeAt(clock_.nowMs() + cfg_.clockOffsetMs, cfg_.utcOffsetMinutes);
}

QDateTime Unit::unitTime() const
{
    return showTime(standardNow()).shown;
}

RecordsFile& Unit::recordsFile(int index)
{
    // at() throws std::out_of_range for an index outside the records files.
    return records_.at(static_cast<std::size_t>(index));
}

void Unit::advanceMemory()
{
    const QDateTime now = standardNow();
    const auto inputs = sensorInputs(cfg_);
    // The model may have been changed live: only inputs that have a records file log.
    for (std::size_t i = 0; i < records_.size() && i < inputs.size(); ++i) {
        if (!inputs[i].inUse)
            continue;
        if (!records_[i].started())
            records_[i].start(wholeMinute(now));
        records_[i].advanceTo(now);
    }
    writeEvents(now);
}

// Appends each event due up to `until`, one event period apart. eventsWritten_ carries across
// calls, so the pattern below continues where the last call stopped.
void Unit::writeEvents(const QDateTime& until)
{
    if (!nextEvent_.isValid() || cfg_.eventMinutes <= 0)
        return;
    const std::int64_t step = 60LL * cfg_.eventMinutes;
    // Counts the events still due, rounded up by one. If this exceeds the backlog, nextEvent_
    // jumps forward by the excess so that only the last kEventBacklog events are written. For
    // example, a count of backlog + 5 skips five periods.
    const std::int64_t due = nextEvent_.secsTo(until) / step + 1;
    if (due > kEventBacklog)
        nextEvent_ = nextEvent_.addSecs((due - kEventBacklog) * step);

    const auto inputs = sensorInputs(cfg_);
    std::vector<int> used;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i].inUse)
            used.push_back(static_cast<int>(i));
    }
    while (nextEvent_ <= until) {
        const int k = eventsWritten_++;
        const ShownTime when = showTime(nextEvent_);
        // Mostly alarms of the inputs in use, going on and off; now and then one of the unit.
        if (!used.empty() && k % 4 != 3) {
            const int n = static_cast<int>(used.size());
            const int index = used[static_cast<std::size_t>(k % n)];
            const bool on = (k / n) % 2 == 0;
            const double value = inputs[static_cast<std::size_t>(index)].value;
            events_.append(EventEntry::sensor(index + 1, on, value, when));
        } else {
            events_.append(EventEntry::unit(1, static_cast<std::uint8_t>(k % 2), when));
        }
        nextEvent_ = nextEvent_.addSecs(step);
    }
}

// A rule with command 0 matches every command, while BadBlockXor matches only half-page reads. A
// positive count falls by one and the rule is removed at zero; -1 never reaches zero. The function
// returns right after the erase, so the invalidated iterator is never used again.
Fault Unit::takeFault(int command)
{
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->command != 0 && it->command != command)
            continue;
        if (it->fault == Fault::BadBlockXor && command != link::code(Command::ReadHalfPage))
            continue;
        const Fault f = it->fault;
        if (it->remaining > 0 && --it->remaining == 0)
            faults_.erase(it);
        return f;
    }
    return Fault::None;
}

// The reply follows the ack in one buffer, and the reply delay is not kept.
std::vector<std::uint8_t> Unit::receive(std::uint8_t byte, int lineBaud)
{
    Response r = respond(byte, lineBaud);
    r.ack.insert(r.ack.end(), r.reply.begin(), r.reply.end());
    return r.ack;
}

Response Unit::respond(std::uint8_t byte, int lineBaud)
{
    if (unplugged_)
        return {};
    const std::int64_t now = clock_.nowMs();
    // Time-outs are checked before the speed test, so a stale mode first falls back to Frames, and
    // the speed the unit listens at changes back to cfg_.baud.
    if (mode_ == Mode::AwaitFastRequest && now - modeSinceMs_ > kProgrammingWaitMs)
        mode_ = Mode::Frames;
    if (mode_ == Mode::Stream && now - lastByteMs_ > kProgrammingWaitMs) {
        // The unit gave up waiting for the stream: nothing of it is stored.
        settings_.abandonProgramming();
        mode_ = Mode::Frames;
    }

    if (lineBaud != listeningBaud()) {
        // At a foreign speed the unit sees only garbage: nothing to answer, frame lost.
        position_ = 0;
        return {};
    }
    if (mode_ == Mode::Stream) {
        lastByteMs_ = now;
        Response r;
        r.ack = settings_.receive(byte);
        if (!settings_.programming())
            leaveProgramming();
        return r;
    }
    // More than 3 s after the last byte, a half-built frame is dropped and this byte starts a new
    // command. lastByteMs_ moves only for bytes that arrived at the right speed.
    if (position_ > 0 && now - lastByteMs_ > kFrameGapMs)
        position_ = 0;
    lastByteMs_ = now;
    return frameByte(byte);
}

Response Unit::frameByte(std::uint8_t byte)
{
    Response r;
    if (position_ == 0) {
        // The fault is chosen once per exchange, from the command byte, and holds until the frame
        // ends.
        exchangeFault_ = takeFault(byte);
        switch (exchangeFault_) {
        case Fault::NoAnswer:
            return r;
        case Fault::Programming:
            r.ack = {link::ack::kProgramming};
            return r;
        case Fault::WrongAck:
            r.ack = {link::ack::kParameter};
            return r;
        default:
            break;
        }
        // An unknown command leaves position_ at 0, so the next byte is taken as a new command.
        if (!commandSupported(byte)) {
            r.ack = {link::ack::kUnsupported};
            return r;
        }
        frame_[0] = byte;
        position_ = 1;
        r.ack = {link::ack::kCommand};
        return r;
    }

    frame_[position_] = byte;
    // The unit goes silent in the middle of the frame and stays silent until plugIn or
    // clearFaults.
    if (exchangeFault_ == Fault::Unplugged && position_ == 7) {
        unplugged_ = true;
        position_ = 0;
        return r;
    }
    if (position_ < link::kCheckIndex) {
        ++position_;
        r.ack = {link::ack::kParameter};
        return r;
    }
    // The position is reset before the check, so the next byte begins a new frame whether this one
    // was accepted or not. RepeatAck rejects even a frame whose check byte is correct.
    position_ = 0;
    if (link::xorOf(frame_, 0, link::kCheckIndex) != byte || exchangeFault_ == Fault::RepeatAck) {
        r.ack = {link::ack::kRepeat};
        return r;
    }
    return completeFrame();
}

Response Unit::completeFrame()
{
    const int command = frame_[0];
    // Logs every accepted command, in order, before it is answered.
    received_.push_back(command);
    // Memory is brought up to now before the reply, so reads see every record that is already due.
    advanceMemory();

    Response r;
    r.ack = {link::ack::kCheck};
    r.reply = reply(command);
    // What the unit keeps in its working memory follows the acknowledgement on the wire
    // at once; reading its paged memory or the settings block takes it a moment.
    r.replyDelayMs =
        cfg_.replyDelayMs.value_or(command == link::code(Command::ReadHalfPage)        ? 30
                                   : command == link::code(Command::ReadSettingsBlock) ? 10
                                                                                       : 0);
    // BadReplyCheck inverts every bit of the reply's last byte, ShortReply drops that byte, and
    // TrailingBytes appends three extra bytes after the reply.
    switch (exchangeFault_) {
    case Fault::BadReplyCheck:
        r.reply.back() ^= 0xFF;
        break;
    case Fault::ShortReply:
        r.reply.pop_back();
        break;
    case Fault::TrailingBytes:
        r.reply.insert(r.reply.end(), {0x55, 0xAA, 0x00});
        break;
    default:
        break;
    }
    return r;
}

// Reads text only from the bytes before the check byte; the commands here read their code from
// offset 1.
QString Unit::frameText(int offset) const
{
    return link::readText(link::Bytes(frame_).first(link::kCheckIndex), offset);
}

std::vector<std::uint8_t> Unit::reply(int command)
{
    // Byte 1 selects the input or the file the command is about.
    const int index = frame_[1];
    auto recordsAt = [this](int i) {
        if (i >= static_cast<int>(records_.size()))
            return FilePosition{};
        return records_[static_cast<std::size_t>(i)].position();
    };
    switch (static_cast<Command>(command)) {
    case Command::SensorSettingsAndState:
    case Command::SensorState:
        return sensorReply(cfg_, static_cast<Command>(command), index, recordsAt(index));
    case Command::MainsOlder:
    case Command::Mains:
        return mainsReply(cfg_, static_cast<Command>(command));
    case Command::ReadHalfPage: {
        const int offset = link::readWord(frame_, 2);
        const int page = link::readWord(frame_, 4);
        // The event selector reads the event file; an index beyond the records files reads
        // nothing, and the reply stays erased bytes.
        const MemoryFile* file = index == link::kEventFileSelector ? &events_.memory()
                                 : index < static_cast<int>(records_.size())
                                     ? &records_[static_cast<std::size_t>(index)].memory()
                                     : nullptr;
        // Passes 1 to readHalf to corrupt the block for BadBlockXor, and -1 otherwise.
        const int corrupt = exchangeFault_ == Fault::BadBlockXor ? 1 : -1;
        std::optional<HalfPage> half;
        if (file)
            half = file->readHalf(page, offset, corrupt);
        // Outside its memory the unit reads erased bytes.
        ReplyBytes r(static_cast<std::size_t>(link::replyLength(Command::ReadHalfPage)), 0xFF);
        if (half)
            std::copy(half->begin(), half->end(), r.begin());
        seal(r);
        return r;
    }
    case Command::StatusOlder:
    case Command::Status: {
        // A copy is changed, so the failed-store bit shows in the reply without being kept in
        // cfg_.
        UnitConfig shown = cfg_;
        if (settings_.storeFailed())
            shown.systemFaults |= 0x02;
        return statusReply(shown, unitTime());
    }
    case Command::TerminalRequestOlder:
    case Command::TerminalRequest:
    case Command::TerminalRequestNewer:
        return terminalRequest(command);
    case Command::Identify:
        return identityReply(cfg_, reportedSerial_.value_or(cfg_.serial));
    case Command::InputTypeCode:
        return oneTypeReply(cfg_, index);
    case Command::StartSettingsWrite:
        return programmingRequest();
    case Command::UpperInputTypeCodes:
        return upperTypesReply(cfg_);
    case Command::NotPoweredBits:
        return powerBitsReply(cfg_);
    case Command::ModelName:
        return modelReply(cfg_);
    case Command::InputTypeCodes:
        return allTypesReply(cfg_);
    case Command::EventFilePointers:
        return pointersReply(events_.position());
    case Command::SetClock:
        return setClock();
    case Command::ReadSettingsBlock: {
        const int address = link::readWord(frame_, 10);
        // Only whole blocks are served. For example, address 0x0300 gives block 3, and 0x0310
        // gives -1.
        const int block = address % 256 == 0 ? address / 256 : -1;
        const auto piece = settings_.readBlock(frameText(1), block);
        ReplyBytes r(piece.begin(), piece.end());
        r.push_back(0);
        seal(r);
        return r;
    }
    }
    // An unknown command gets an empty reply.
    return {};
}

std::vector<std::uint8_t> Unit::terminalRequest(int command)
{
    TerminalCommand t;
    t.command = command;
    t.code = frameText(1);
    t.byte10 = frame_[10];
    t.byte11 = frame_[11];
    // Unless a fixed answer is configured, the answer is 255 when the code matches and 0
    // otherwise. Each request is logged with its bytes 10 and 11.
    t.answer = cfg_.terminalAnswer.value_or(settings_.codeMatches(t.code) ? 255 : 0);
    terminalCommands_.push_back(t);
    return answerReply(t.answer);
}

std::vector<std::uint8_t> Unit::programmingRequest()
{
    // A wrong code gets the answer 0 and leaves the mode unchanged.
    if (!settings_.codeMatches(frameText(1)))
        return answerReply(0);
    // Stamped in both branches below, so the 10 s wait in respond runs from this request.
    modeSinceMs_ = clock_.nowMs();
    if (listeningBaud() != kProgrammingBaud) {
        // Programming runs at 115200 only: the server is to switch and ask again.
        mode_ = Mode::AwaitFastRequest;
        return answerReply(255);
    }
    // The answer 1 means the unit now takes the stream of setting bytes; respond feeds them in
    // until the settings stop programming.
    settings_.beginProgramming();
    mode_ = Mode::Stream;
    return answerReply(1);
}

void Unit::leaveProgramming()
{
    mode_ = Mode::Frames;
    // A failed store leaves the configuration unchanged.
    if (!settings_.storeFailed())
        takeSettings();
}

void Unit::takeSettings()
{
    // A stored block is the unit's configuration from now on.
    const SettingsImage& image = settings_.image();
    const LayoutOffsets& o = offsetsOf(settings_.layout());
    cfg_.location = byteAt(image, o.systemNumber);
    cfg_.securityCode =
        link::readText(link::Bytes(image).subspan(o.securityCode, kSecurityCodeBytes), 0);
    cfg_.extraMains = byteAt(image, o.monitoredMains);
    std::vector<SensorInput> inputs = sensorInputs(cfg_);
    // Each input record is 21 bytes long: a flags byte, the upper and lower limits at +1 and +5,
    // and the logging interval word at +19. For example, input index 2 reads its flags at
    // inputRecords + 42 and its interval at inputRecords + 61.
    for (int i = 0; i < static_cast<int>(inputs.size()) && i < o.inputs; ++i) {
        SensorInput& s = inputs[static_cast<std::size_t>(i)];
        const int record = o.inputRecords + 21 * i;
        const int flags = byteAt(image, record);
        s.inUse = (flags & 0x01) != 0;
        s.upperEnabled = (flags & 0x02) != 0;
        s.lowerEnabled = (flags & 0x04) != 0;
        s.upperLimit = link::readSingle(image, record + 1);
        s.lowerLimit = link::readSingle(image, record + 5);
        // Digital inputs keep their type in a row of bytes, analog ones in their scale record.
        s.typeCode = i < o.digitalInputs
                         ? byteAt(image, o.digitalTypes + i)
                         : byteAt(image, o.scaleRecords + 9 * (i - o.digitalInputs));
        const int logMinutes = link::readWord(image, record + 19);
        // An interval outside 1..1440 is ignored, and the records file keeps its old interval.
        if (logMinutes >= 1 && logMinutes <= 1440 && i < static_cast<int>(records_.size()))
            records_[static_cast<std::size_t>(i)].setInterval(logMinutes);
    }
    cfg_.sensors = std::move(inputs);
}

// A wrong code gives 0 and clock data that cannot be unpacked gives 1; otherwise the answer is
// 255.
std::vector<std::uint8_t> Unit::setClock()
{
    if (!settings_.codeMatches(frameText(1)))
        return answerReply(0);
    const std::span<const std::uint8_t, 4> packed(frame_.data() + 10, 4);
    const std::optional<QDateTime> shown = unpackClock(packed);
    if (!shown)
        return answerReply(1);
    const QDateTime standard = standardFromShown(*shown);
    const QDateTime simulated = standardTimeAt(clock_.nowMs(), cfg_.utcOffsetMinutes);
    // The offset is the requested time minus the unshifted simulated time, so standardNow then
    // follows the requested time. For example, a request for 10:00:00 while the unshifted time
    // reads 09:58:30 gives an offset of 90000 ms.
    cfg_.clockOffsetMs = standard.toMSecsSinceEpoch() - simulated.toMSecsSinceEpoch();
    return answerReply(255);
}

} // namespace sim
