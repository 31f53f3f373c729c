// Units on real serial lines (veltrano-sim on pseudo-terminals) are visited each on
// its own line's thread, at the same time, while the face is told everything on the
// thread that runs the cycle.

#include "face/problems.h"
#include "face/unit_board.h"
#include "link/clock.h"
#include "link/port_map.h"
#include "polling/poller.h"
#include "store/logs.h"
#include "store/systems.h"
#include "support/rows.h"
#include "support/sim_process.h"
#include "support/test_database.h"

#include <gtest/gtest.h>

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
struct Lines {
    explicit Lines(const QString& unitOptions = QString())
    {
        QStringList units;
        for (int com = 1; com <= kUnits; ++com)
            units << QStringLiteral("com=%1,serial=L%1,inputs=2%2").arg(com).arg(unitOptions);
        QString error;
        if (!sim.start(kSim, units, &error))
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
        poller = std::make_unique<polling::Poller>(t.db, board, face, problems, *factory, clock);
    }

    static QString serial(int com) { return QStringLiteral("L%1").arg(com); }
    int online(int com) { return store::findRegisteredUnit(t.db, serial(com))->online; }

    static constexpr int kUnits = 3;
    testsupport::SimProcess sim;
    testsupport::TestDatabase t;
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
    Lines l(QStringLiteral(",interval=5,history=1,events=30"));
    bool pending = true;
    for (int cycle = 0; cycle < 200 && pending; ++cycle)
        pending = l.poller->runCycle().recordsPending;

    EXPECT_FALSE(pending);
    EXPECT_EQ(l.face.foreignCalls, 0);
    EXPECT_TRUE(l.face.problems.isEmpty()) << l.face.problems.join(u'\n').toStdString();
    for (int com = 1; com <= Lines::kUnits; ++com) {
        const QString serial = Lines::serial(com);
        for (const store::RecordsFile& file : store::recordsFiles(l.t.db, serial)) {
            store::Statement rows =
                l.t.db.prepare("SELECT COUNT(*), COUNT(DISTINCT Rec_SensRecSN) FROM Records "
                               "WHERE Rec_SyI_Serialnumber = ? AND Rec_SeI_Sensornumber = ?");
            rows.bind(1, serial).bind(2, file.sensor);
            ASSERT_TRUE(rows.step());
            EXPECT_GT(rows.integer(0), 200) << serial.toStdString() << " " << file.sensor;
            EXPECT_EQ(rows.integer(0), rows.integer(1));
            EXPECT_EQ(rows.integer(0), file.cursor.lastNumber);
        }
        EXPECT_GT(store::eventCursor(l.t.db, serial).lastNumber, 0);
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
