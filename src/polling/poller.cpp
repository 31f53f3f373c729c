#include "polling/poller.h"

#include "link/models.h"
#include "link/send_command.h"
#include "link/unit_commands.h"
#include "polling/log.h"
#include "schedule/unit_rows.h"

#include <QCoreApplication>

#include <algorithm>
#include <utility>

namespace polling {

QString storedSummary(const QString& serial, const VisitCounts& counts)
{
    return QStringLiteral("%1: %2 events, %3 records, %4 requests")
        .arg(serial)
        .arg(counts.events)
        .arg(counts.records)
        .arg(counts.requests);
}

Poller::Poller(store::Database& db, face::UnitBoard& board, face::StatusLine& status,
               face::ProblemLog& problems, link::LineFactory& lines, const link::Clock& clock,
               store::RequestJournal& journal)
    : db_(db), board_(board), status_(status), problems_(problems), ports_(lines), clock_(clock),
      journal_(journal), steps_(visitSteps())
{
}

Poller::~Poller()
{
    closeLines();
}

bool Poller::identified(int index) const
{
    return index >= 0 && index < unitCount() && units_[static_cast<std::size_t>(index)].identified;
}

void Poller::closeLines()
{
    // A port belongs to the thread that opened it: it is closed there, and the
    // worker ends after that.
    for (Line& line : lines_) {
        if (!line.worker)
            continue;
        line.worker->post([this, &line] {
            for (const std::size_t i : line.units)
                units_[i].line.reset();
            line.db.reset();
        });
        line.worker.reset();
    }
    lines_.clear();
    units_.clear();
    schedules_.clear();
    schedulePerLine_ = false;
    firstPassDone_ = false;
}

void Poller::report(const QString& problem)
{
    outbox_.post([this, problem = FaceOutbox::own(problem)] { problems_.report(problem); });
}

void Poller::reportStoreError(const store::StoreError& error)
{
    report(face::databaseProblem(QString::fromUtf8(error.what())));
}

int Poller::openSchedules()
{
    if (ports_.linesOnOwnThreads())
        firstPass();
    schedulePerLine_ = firstPassDone_ && lines_.size() > 1;
    schedules_.assign(schedulePerLine_ ? lines_.size() : 1, {});
    return static_cast<int>(schedules_.size());
}

std::vector<std::size_t> Poller::linesOf(int schedule) const
{
    if (schedulePerLine_)
        return {static_cast<std::size_t>(schedule)};
    std::vector<std::size_t> all(lines_.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    return all;
}

void Poller::startCycle(int schedule, std::function<void(const schedule::CycleResult&)> ended)
{
    if (!firstPassDone_)
        firstPass();
    else
        refreshRows(linesOf(schedule));
    Running& cycle = schedules_.at(static_cast<std::size_t>(schedule));
    cycle.startMs = clock_.nowMs();
    cycle.ended = std::move(ended);
    const std::vector<std::size_t> lines = linesOf(schedule);
    if (lines.empty() || !lines_[lines.front()].worker) {
        // Every unit's identity is checked before the first visits.
        for (const std::size_t l : lines)
            identifyLine(lines_[l]);
        for (const std::size_t l : lines)
            lines_[l].readyMs = clock_.nowMs();
        for (const std::size_t l : lines)
            visitLine(lines_[l], db_);
        endCycle(schedule);
        return;
    }
    cycle.lines = static_cast<int>(lines.size());
    for (const std::size_t l : lines)
        lines_[l].worker->post([this, l, schedule] {
            identifyLine(lines_[l]);
            lines_[l].readyMs = clock_.nowMs();
            visitLine(lines_[l], databaseOf(lines_[l]));
            outbox_.post([this, schedule] { lineEnded(schedule); });
        });
}

void Poller::lineEnded(int schedule)
{
    if (--schedules_.at(static_cast<std::size_t>(schedule)).lines == 0)
        endCycle(schedule);
}

void Poller::endCycle(int schedule)
{
    Running& cycle = schedules_.at(static_cast<std::size_t>(schedule));
    const std::vector<std::size_t> lines = linesOf(schedule);
    // The cycle counts from the moment its lines were ready.
    std::int64_t startMs = cycle.startMs;
    for (const std::size_t l : lines)
        startMs = l == lines.front() ? lines_[l].readyMs : std::min(startMs, lines_[l].readyMs);
    const schedule::CycleResult result{startMs, recordsPending(lines)};
    std::exchange(cycle.ended, nullptr)(result);
}

schedule::CycleResult Poller::runCycle()
{
    if (schedules_.empty())
        (void)openSchedules();
    schedule::CycleResult all{clock_.nowMs(), false};
    int running = static_cast<int>(schedules_.size());
    for (int s = 0; s < static_cast<int>(schedules_.size()); ++s)
        startCycle(s, [&all, &running](const schedule::CycleResult& cycle) {
            all.recordsPending = all.recordsPending || cycle.recordsPending;
            --running;
        });
    while (running > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return all;
}

void Poller::identifyLine(Line& line)
{
    if (line.identityPassDone)
        return;
    line.identityPassDone = true;
    for (const std::size_t i : line.units)
        openAndIdentify(units_[i]);
}

store::Database& Poller::databaseOf(Line& line)
{
    if (!openLineConnection_)
        return db_;
    if (!line.db) {
        try {
            line.db = std::make_unique<store::Database>(openLineConnection_());
        } catch (const store::StoreError& e) {
            // Tried again at the line's next cycle; meanwhile the shared one serves.
            reportStoreError(e);
            return db_;
        }
    }
    return *line.db;
}

void Poller::visitLine(const Line& line, store::Database& db)
{
    for (const std::size_t i : line.units) {
        Unit& unit = units_[i];
        unit.status = visit(unit, static_cast<int>(i), db);
        endVisit(unit, static_cast<int>(i), db);
    }
}

std::optional<std::vector<store::RegisteredUnit>> Poller::readUnits()
{
    try {
        return store::unitsInUse(db_);
    } catch (const store::StoreError& e) {
        reportStoreError(e);
        return std::nullopt;
    }
}

void Poller::firstPass()
{
    // When the rows cannot be read the first pass is tried again at the next cycle.
    auto read = readUnits();
    if (!read)
        return;
    std::vector<store::RegisteredUnit>& rows = *read;
    firstPassDone_ = true;
    units_.clear();
    units_.resize(rows.size());
    board_.show(schedule::unitRows(rows));
    const bool ownThreads = ports_.linesOnOwnThreads();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        units_[i].info = std::move(rows[i]);
        const int port = units_[i].info.commPort;
        auto line = std::ranges::find(lines_, port, &Line::comPort);
        if (line == lines_.end()) {
            Line& added = lines_.emplace_back();
            added.comPort = port;
            if (ownThreads)
                added.worker = std::make_unique<LineWorker>(port);
            line = std::prev(lines_.end());
        }
        line->units.push_back(i);
    }
}

// The rows are read again every cycle so that the steps see what terminals and
// earlier visits changed (a unit's name); the units and their lines stay those of
// the first pass. Only the schedule's own units: the others may be in a visit.
void Poller::refreshRows(const std::vector<std::size_t>& lines)
{
    auto rows = readUnits();
    if (!rows)
        return;
    for (const std::size_t l : lines) {
        for (const std::size_t i : lines_[l].units) {
            Unit& unit = units_[i];
            for (store::RegisteredUnit& row : *rows) {
                if (row.serialNumber == unit.info.serialNumber) {
                    unit.info = std::move(row);
                    break;
                }
            }
        }
    }
}

// A port that cannot be opened is not the unit's fault: it is reported once and
// tried again at the following cycles, and the unit is identified when it opens.
void Poller::openAndIdentify(Unit& unit)
{
    QString error;
    unit.line = ports_.open(unit.info.commPort, static_cast<int>(unit.info.baudRate), &error);
    if (!unit.line) {
        report(face::portProblem(unit.info.commPort, unit.info.serialNumber, error));
        return;
    }
    unit.identityChecked = true;
    const link::Reply<link::Identity> identity = link::readIdentity(*unit.line);
    const QString& reported = identity.value.serial;
    if (!identity.ok()) {
        reportSilent(unit);
        return;
    }
    unit.identified = reported == unit.info.serialNumber;
    // Left off line for the whole connection: the operator should know why.
    if (!unit.identified)
        report(face::otherUnitAnswers(unit.info.commPort, unit.info.serialNumber, reported));
}

void Poller::reportSilent(const Unit& unit)
{
    report(face::unitSilent(unit.info.commPort, unit.info.serialNumber));
}

face::Online Poller::visit(Unit& unit, int index, store::Database& db)
{
    const bool recordsWerePending = unit.facts.recordsPending;
    unit.facts = {};
    if (unit.line && unit.line->lost()) {
        // The device went away (unplugged): it is looked for again at every cycle,
        // like a port that would not open, and checked again when it is back.
        unit.line.reset();
        unit.identityChecked = false;
        unit.identified = false;
    }
    if (!unit.identityChecked)
        openAndIdentify(unit);
    if (!unit.identified)
        return face::Online::No;
    VisitCounts counts;
    const std::function<void(const QString&)> showName = [this, index](const QString& name) {
        outbox_.post([this, index, name = FaceOutbox::own(name)] { board_.setName(index, name); });
    };
    VisitContext context{
        db,         *unit.line, unit.info, index,  link::versionNumber(unit.info.softwareVersion),
        unit.facts, clock_,     showName,  counts, journal_,
        {}};
    face::Online status = face::Online::No;
    const std::int64_t roundTripsBefore = db.roundTrips();
    try {
        context.onRecord = store::unitOnRecord(db, unit.info.serialNumber);
        status = runVisit(context, steps_);
    } catch (const store::StoreError& e) {
        reportStoreError(e);
        // The database's trouble is not the unit's: whether the unit answers decides its
        // state, and the records it had to copy are still there to copy, at the fast pace
        // once the database is back.
        status = answers(unit);
        unit.facts.recordsPending = unit.facts.recordsPending || recordsWerePending;
    }
    // What completed steps stored stays stored when a later one fails: say so either way.
    if (counts.any())
        outbox_.post([this, summary = storedSummary(unit.info.serialNumber, counts)] {
            status_.setStatus(summary);
        });
    qCDebug(lcPolling).noquote() << "visit" << unit.info.serialNumber << "status"
                                 << static_cast<int>(status) << "round trips to the database"
                                 << db.roundTrips() - roundTripsBefore;
    if (status == face::Online::No)
        reportSilent(unit);
    return status;
}

face::Online Poller::answers(Unit& unit) const
{
    const link::Result result = link::readStatus(*unit.line, unit.info.model,
                                                 link::versionNumber(unit.info.softwareVersion))
                                    .result;
    return result == link::Result::Ok ? face::Online::Yes : statusOfFailure(result);
}

void Poller::endVisit(Unit& unit, int index, store::Database& db)
{
    try {
        store::setOnline(db, unit.info.serialNumber, static_cast<int>(unit.status));
        store::checkpointPassive(db);
    } catch (const store::StoreError& e) {
        reportStoreError(e);
    }
    outbox_.post([this, index, status = unit.status] { board_.setOnline(index, status); });
    yieldToEvents();
}

// What the last visits learnt; a unit that did not answer has nothing known to copy.
bool Poller::recordsPending(const std::vector<std::size_t>& lines) const
{
    return std::ranges::any_of(lines, [this](const std::size_t l) {
        return std::ranges::any_of(lines_[l].units, [this](const std::size_t i) {
            return units_[i].status == face::Online::Yes && units_[i].facts.recordsPending;
        });
    });
}

} // namespace polling
