// Command exchanges over a pseudo-terminal against veltrano-sim: exchanges per second
// and CPU time of the server side per exchange (command 7, 15 + 15 + 34 bytes, paced
// by the simulator at the line speed).

#include "link/qt_serial_line.h"
#include "link/send_command.h"
#include "tests/support/sim_process.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

const int kSpeeds[] = {115200, 76800, 57600, 38400};

// One simulator for the whole run: COMn is the unit at kSpeeds[n-1].
testsupport::SimProcess* simulator()
{
    static std::unique_ptr<testsupport::SimProcess> sim = [] {
        auto s = std::make_unique<testsupport::SimProcess>();
        QStringList units;
        for (int i = 0; i < 4; ++i)
            units << QStringLiteral("com=%1,baud=%2").arg(i + 1).arg(kSpeeds[i]);
        QString error;
        if (!s->start(QStringLiteral(VELTRANO_BIN_DIR "/veltrano-sim"), units, &error)) {
            qWarning("%s", qPrintable(error));
            s.reset();
        }
        return s;
    }();
    return sim.get();
}

void BM_IdentityExchange(benchmark::State& state)
{
    const int comPort = static_cast<int>(state.range(0));
    const int baud = kSpeeds[comPort - 1];
    testsupport::SimProcess* sim = simulator();
    link::QtSerialLine line;
    QString error;
    if (!sim || !line.open(sim->path(comPort), baud, &error)) {
        state.SkipWithError(sim ? qPrintable(error) : "veltrano-sim did not start");
        return;
    }
    int failures = 0;
    for (auto _ : state) {
        link::CommandFrame frame{link::code(link::Command::Identify)};
        link::ReplyBuffer reply{};
        if (link::SendCommand(line, frame, reply, 1) != link::Result::Ok)
            ++failures;
        benchmark::DoNotOptimize(reply);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["baud"] = baud;
    state.counters["failures"] = failures;
}
BENCHMARK(BM_IdentityExchange)->DenseRange(1, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
