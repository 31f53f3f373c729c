// Units on real serial lines (veltrano-sim on pseudo-terminals) are visited each on
// its own line's thread, at the same time, while the face is told everything on the
// thread that runs the cycle.

#include "face/problems.h"
#include "face/unit_board.h"
#include "link/clock.h"
#include "link/port_map.h"
#include "polling/poller.h"
#include "schedule/engine.h"
#include "store/logs.h"
#include "store/systems.h"
#include "support/qt_app.h"
#include "support/recording.h"
#include "support/rows.h"
#include "support/sim_process.h"
#include "support/terminal_requests.h"
#include "support/test_database.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {
namespace link = veltrano::link;

const QString kSim = QStringLiteral(VELTRANO_BIN_DIR "/veltrano-sim");

// The face's parts, counting every call that comes from another thread than the
// test's own.
struct ThreadCheckedFace final : face::UnitTable, face::StatusLine, face::Messages {
    void showUnits(const std::vector<face::UnitRow>& shown) override
    {
        check();
        rows = shown;
    }
    void showUnit(int row, const face::UnitRow& unit) override
    {
        check();
        rows.at(static_cast<std::size_t>(row)) = unit;
    }
    void setStatus(const QString&) override { check(); }
    void message(const QString&, const QString&, face::Icon) override { check(); }
    bool ask(const QString&, const QString&, face::Icon) override
    {
        check();
        return true;
    }
    void report(const QString& text) override
    {
        check();
        problems.push_back(text);
    }
    void check()
    {
        if (std::this_thread::get_id() != owner)
            ++foreignCalls;
    }

    const std::thread::id owner = std::this_thread::get_id();
    int foreignCalls = 0;
    std::vector<face::UnitRow> rows;
    QStringList problems;
};

// Three units on COM1..COM3, each on a pseudo-terminal of its own, registered with
// their inputs, and a poller with the program's own line factory.
struct Lines : testsupport::WithApplication {
    explicit Lines(const QString& unitOptions = QString())
    {
        QStringList units;
        for (int com = 1; com <= kUnits; ++com)
            units << QStringLiteral("com=%1,serial=L%1,inputs=2%2").arg(com).arg(unitOptions);
        QString error;
        if (!sim.start(kSim, units, &error, {QStringLiteral("--link-dir"), links.path()}))
            ADD_FAILURE() << error.toStdString();
        link::PortMap map;
        for (int com = 1; com <= kUnits; ++com) {
            map.setPath(com, sim.path(com));
            store::RegisteredUnit unit;
            unit.serialNumber = serial(com);
            unit.model = QStringLiteral("VELTRANO-1C");
            unit.softwareVersion = QStringLiteral("1.22");
            unit.hardwareVersion = QStringLiteral("1.0");
            unit.commPort = com;
            unit.baudRate = 115200;
            unit.locationNumber = 1;
            unit.used = true;
            store::writeRegisteredUnit(t.db, unit);
            for (int input = 1; input <= 2; ++input)
                testsupport::addSensor(t.db, serial(com), input, true, 0, 0);
        }
        factory = std::make_unique<link::QtLineFactory>(map);
        poller = std::make_unique<polling::Poller>(t.db, board, face, problems, *factory, clock,
                                                   journal);
        // As the server does on PostgreSQL: a connection per line.
        if (t.db.backend() == store::Backend::Postgres)
            poller->setLineConnections([this] { return t.another(); });
    }

    static QString serial(int com) { return QStringLiteral("L%1").arg(com); }
    int online(int com) { return store::findRegisteredUnit(t.db, serial(com))->online; }
    // A command to the simulator ("unplug COM2": the unit's terminal goes at once).
    void tellSimulator(const QString& command)
    {
        QFile control(links.filePath(QStringLiteral("control")));
        ASSERT_TRUE(control.open(QIODevice::WriteOnly));
        control.write((command + QLatin1Char('\n')).toUtf8());
    }

    static constexpr int kUnits = 3;
    QTemporaryDir links;
    testsupport::SimProcess sim;
    testsupport::TestDatabase t;
    store::RequestJournal journal{t.journalPath()};
    ThreadCheckedFace face;
    face::UnitBoard board{face};
    face::ProblemLog problems{face};
    link::SystemClock clock;
    std::unique_ptr<link::QtLineFactory> factory;
    std::unique_ptr<polling::Poller> poller;
};

// A first step that lets a visit on go only once every line's visit has reached it
// (or a deadline passed): it passes only when the lines' visits run at the same time.
struct Meeting {
    polling::VisitStep step()
    {
        return {QStringLiteral("meet"), [this](polling::VisitContext&) {
                    std::unique_lock lock(mutex);
                    ++arrived;
                    all.notify_all();
                    if (!all.wait_for(lock, std::chrono::seconds(20),
                                      [this] { return arrived >= Lines::kUnits; }))
                        ++alone;
                    return link::Result::Ok;
                }};
    }
    std::mutex mutex;
    std::condition_variable all;
    int arrived = 0;
    int alone = 0;
};

// Each sensor's records rows agree with its cursor, each stored once; returns how many.
std::int64_t checkedRecords(store::Database& db, const QString& serial)
{
    std::int64_t all = 0;
    for (const store::RecordsFile& file : store::unitOnRecord(db, serial).recordsFiles) {
        store::Statement rows =
            db.prepare("SELECT COUNT(*), COUNT(DISTINCT Rec_SensRecSN) FROM Records "
                       "WHERE Rec_SyI_Serialnumber = ? AND Rec_SeI_Sensornumber = ?");
        rows.bind(1, serial).bind(2, file.sensor);
        EXPECT_TRUE(rows.step());
        EXPECT_EQ(rows.integer(0), rows.integer(1)) << serial.toStdString() << " " << file.sensor;
        EXPECT_EQ(rows.integer(0), file.cursor.lastNumber)
            << serial.toStdString() << " " << file.sensor;
        all += rows.integer(0);
    }
    return all;
}

const QString kDrain = QStringLiteral(",interval=5,history=1,events=30");

TEST(LinesAtOnce, EveryLinesVisitRunsAtTheSameTimeAndTheFaceHearsOnItsOwnThread)
{
    Lines l;
    Meeting meeting;
    std::vector<polling::VisitStep> steps{meeting.step()};
    for (const polling::VisitStep& step : polling::visitSteps())
        steps.push_back(step);
    l.poller->setSteps(steps);

    (void)l.poller->runCycle();

    EXPECT_EQ(meeting.arrived, Lines::kUnits);
    EXPECT_EQ(meeting.alone, 0) << "a line's visit waited for another line";
    EXPECT_EQ(l.face.foreignCalls, 0);
    EXPECT_TRUE(l.face.problems.isEmpty()) << l.face.problems.join(u'\n').toStdString();
    for (int com = 1; com <= Lines::kUnits; ++com) {
        EXPECT_EQ(l.online(com), 1) << com;
        EXPECT_EQ(l.face.rows.at(static_cast<std::size_t>(com - 1)).online, face::Online::Yes);
    }
}

// Every line downloads its unit's records through the one database connection: each
// sensor's rows and its cursor agree, and nothing is stored twice.
TEST(LinesAtOnce, DrainsOfAllLinesKeepEveryCursorWithItsRows)
{
    Lines l(kDrain);
    bool pending = true;
    for (int cycle = 0; cycle < 200 && pending; ++cycle)
        pending = l.poller->runCycle().recordsPending;

    EXPECT_FALSE(pending);
    EXPECT_EQ(l.face.foreignCalls, 0);
    EXPECT_TRUE(l.face.problems.isEmpty()) << l.face.problems.join(u'\n').toStdString();
    for (int com = 1; com <= Lines::kUnits; ++com) {
        // A day of five-minute records on each of two inputs.
        EXPECT_GE(checkedRecords(l.t.db, Lines::serial(com)), 2 * 288) << com;
        EXPECT_GT(store::unitOnRecord(l.t.db, Lines::serial(com)).eventCursor.lastNumber, 0);
    }
}

// The unit of one line is unplugged in the middle of the drains: it goes off line and
// is reported; the other lines drain to the end.
TEST(LinesAtOnce, APulledUnitGoesOffLineWhileTheOthersDrain)
{
    Lines l(kDrain);
    (void)l.poller->runCycle();
    (void)l.poller->runCycle();
    l.tellSimulator(QStringLiteral("unplug COM2"));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return !QFile::exists(l.links.filePath(QStringLiteral("COM2"))); }));
    bool pending = true;
    for (int cycle = 0; cycle < 200 && pending; ++cycle)
        pending = l.poller->runCycle().recordsPending;

    EXPECT_FALSE(pending);
    EXPECT_EQ(l.online(2), 0);
    EXPECT_EQ(l.face.rows.at(1).online, face::Online::No);
    EXPECT_FALSE(l.face.problems.isEmpty());
    EXPECT_EQ(l.face.problems.filter(QStringLiteral("L2")).size(), l.face.problems.size())
        << l.face.problems.join(u'\n').toStdString();
    for (const int com : {1, 3}) {
        EXPECT_EQ(l.online(com), 1) << com;
        EXPECT_GE(checkedRecords(l.t.db, Lines::serial(com)), 2 * 288) << com;
    }
    (void)checkedRecords(l.t.db, Lines::serial(2));
}

// A terminal's request to one unit while every line drains is served in that unit's
// next visit.
TEST(LinesAtOnce, ARequestToOneUnitIsServedInItsNextVisitWhileAllDrain)
{
    Lines l(QStringLiteral(",interval=1,history=2"));
    (void)l.poller->runCycle();
    ASSERT_TRUE(l.poller->runCycle().recordsPending);
    const std::int64_t id =
        testsupport::queueRequest(l.t.db, Lines::serial(3), 3, QStringLiteral("Ψυγείο 3"));

    EXPECT_TRUE(l.poller->runCycle().recordsPending) << "the drains go on";

    EXPECT_EQ(testsupport::requestState(l.t.db, id).completed, 1);
    EXPECT_EQ(testsupport::requestState(l.t.db, id).reply, 1);
    EXPECT_EQ(l.face.rows.at(2).name, QStringLiteral("Ψυγείο 3"));
    EXPECT_EQ(l.face.foreignCalls, 0);
}

// A stop and exit asked for while every line drains (the signal of the service, handled
// on the window's thread while the lines work): the cycle ends, every unit goes off
// line, the program ends, and every half page is whole.
TEST(LinesAtOnce, AStopInTheMiddleOfTheDrainsLeavesEveryUnitOffLineAndNothingHalfDone)
{
    Lines l(kDrain);
    testsupport::RecordingFace face;
    testsupport::RecordingTimers timers;
    face::UnitBoard board(face);
    face::ProblemLog problems(face);
    polling::Poller poller(l.t.db, board, face, problems, *l.factory, l.clock, l.journal);
    if (l.t.db.backend() == store::Backend::Postgres)
        poller.setLineConnections([&l] { return l.t.another(); });
    schedule::Engine engine({l.t.db, face, board, problems, timers, poller, l.clock},
                            QStringLiteral("VELTRANO Server plus v1.12"));
    engine.showOffline(true);
    engine.connect();
    // Each line is a schedule of its own; the first cycles end on this thread.
    const auto armed = [&] {
        for (int s = 0; s < Lines::kUnits; ++s)
            if (!timers.isActive(schedule::TimerId::SystemScan, s))
                return false;
        return true;
    };
    ASSERT_TRUE(testsupport::runEventsUntil(armed));

    std::atomic<bool> asked{false};
    std::vector<polling::VisitStep> steps;
    for (const polling::VisitStep& step : polling::visitSteps()) {
        steps.push_back(step);
        if (step.name == QStringLiteral("status"))
            steps.push_back({QStringLiteral("stop"), [&](polling::VisitContext&) {
                                 if (!asked.exchange(true))
                                     QMetaObject::invokeMethod(
                                         QCoreApplication::instance(),
                                         [&] { engine.requestStopAndExit(); },
                                         Qt::QueuedConnection);
                                 return link::Result::Ok;
                             }});
    }
    poller.setSteps(steps);
    for (int s = 0; s < Lines::kUnits; ++s)
        engine.onTimer(schedule::TimerId::SystemScan, s);
    ASSERT_TRUE(testsupport::runEventsUntil([&] { return face.quitCode.has_value(); }));

    EXPECT_TRUE(asked);
    EXPECT_EQ(face.quitCode, 0);
    EXPECT_FALSE(l.t.db.isOpen());
    store::Database db = l.t.another();
    for (int com = 1; com <= Lines::kUnits; ++com) {
        EXPECT_EQ(store::findRegisteredUnit(db, Lines::serial(com))->online, 0) << com;
        EXPECT_GT(checkedRecords(db, Lines::serial(com)), 0) << com;
    }
}

// A disconnect closes every port on its own thread; the next connection opens and
// checks them again.
TEST(LinesAtOnce, ClosedLinesOpenAgainAtTheNextConnection)
{
    Lines l;
    (void)l.poller->runCycle();
    l.poller->closeLines();
    EXPECT_EQ(l.poller->unitCount(), 0);

    (void)l.poller->runCycle();

    for (int com = 1; com <= Lines::kUnits; ++com) {
        EXPECT_TRUE(l.poller->identified(com - 1)) << com;
        EXPECT_EQ(l.online(com), 1) << com;
    }
    EXPECT_TRUE(l.face.problems.isEmpty()) << l.face.problems.join(u'\n').toStdString();
}

} // namespace
