// veltrano-sim: simulated units on pseudo-terminals, for the server's real port code.
//
//   veltrano-sim [--link-dir DIR] --unit KEY=VAL[,KEY=VAL...] [--unit ...]
//
// Prints one line COMn=PATH per unit (in the order given), then serves until SIGINT or
// SIGTERM. Exit status: 0 stopped by a signal, 1 no terminal could be made,
// 2 bad usage.

#include "link/clock.h"
#include "link/commands.h"
#include "link/models.h"
#include "sim/pty_host.h"
#include "sim/unit.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <sys/signalfd.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <set>
#include <stdexcept>
#include <unistd.h>

namespace {
namespace link = veltrano::link;
}

namespace {

// The usage text goes whole to stdout for --help, and to stderr after the reason when usageError
// reports bad usage.
constexpr const char* kUsage =
    "usage: veltrano-sim [--link-dir DIR] --unit KEY=VAL[,KEY=VAL...] [--unit ...]\n"
    "--link-dir DIR  keep DIR/COMn linked to each unit's terminal and take commands,\n"
    "               one a line, from the FIFO DIR/control: \"pull COMn\" (the unit goes\n"
    "               in the middle of its next exchange), \"unplug COMn\" (at once),\n"
    "               \"plug COMn\" (back on a new terminal)\n"
    "keys:\n"
    "  com=N        port number 1..20 (required)\n"
    "  serial=TEXT  serial number (default A1000001)\n"
    "  reported=TEXT  serial number that the identity reply carries instead\n"
    "  model=TEXT   VELTRANO-1, -1A..-1F, VELTRANO-2, -2D, -2E (default VELTRANO-1C)\n"
    "  softver=TEXT software version (default 1.22)\n"
    "  hardver=TEXT hardware version (default 1.0)\n"
    "  location=N   location number 1..255 (default 1)\n"
    "  baud=N       the only speed the unit answers at (default 115200)\n"
    "  code=DIGITS  security code, 4..8 digits (default 1234)\n"
    "  latency=MS   the client's side is a USB-serial adapter whose latency timer hands\n"
    "               received bytes on in ticks of MS (16 on most adapters; default 0)\n"
    "  reply=MS     time from the check byte's acknowledgement to the reply (default:\n"
    "               none for what the unit holds in working memory, 10 for a settings\n"
    "               block, 30 for a half page of its memory files)\n"
    "  inputs=N     inputs 1..N in use (default 2)\n"
    "  mains=N      additional mains inputs fitted (default 0)\n"
    "  interval=N   logging interval in minutes 1..1440 (default 15)\n"
    "  events=N     minutes between logged events, 0 for none (default 240)\n"
    "  history=N    days of memory already written at start (default 2)\n"
    "  spike=MINUTES:VALUE[:INPUT]  the record of INPUT (default 1) due MINUTES before\n"
    "               the start reads VALUE instead of the usual saw-tooth\n"
    "  gap=MINUTES:LENGTH  no record on any input for LENGTH minutes from MINUTES\n"
    "               before the start\n"
    "  fault=NAME[:TIMES[:COMMAND]]  none, no-answer, wrong-ack, repeat-ack,\n"
    "               bad-reply-check, short-reply, trailing-bytes, programming,\n"
    "               unplugged, bad-block-xor; on every exchange unless TIMES is\n"
    "               given, on every command unless COMMAND is given\n"
    "Prints COMn=PATH per unit (DIR/COMn with --link-dir, else /dev/pts/K), then\n"
    "serves until SIGINT or SIGTERM.\n";

// A fault switched on from the command line: what, how many exchanges, which command.
struct FaultSetting {
    // Set through setFault, a None fault with command 0 removes every rule, so a unit given no
    // fault= starts with none.
    sim::Fault fault = sim::Fault::None;
    // A value of -1 means every exchange, because Unit::takeFault counts a rule down only while it
    // is positive. A value of 0 makes Unit::setFault add no rule at all.
    int times = -1;
    // A value of 0 matches any command in Unit::takeFault; any other value matches only that
    // command code.
    int command = 0;
};

// Holds one parsed --unit. The fault, the reported serial and the latency sit beside cfg because
// main hands them to the host and the unit separately, after host.add has made the unit.
struct HostedUnit {
    // A value of 0 means com= was not given: number() accepts only 1..20, so parseUnit can reject
    // 0 as missing.
    int com = 0;
    sim::UnitConfig cfg;
    FaultSetting fault;
    std::optional<QString> reportedSerial;
    int latencyMs = 0;
};

// Accepts only text that converts to an int and lies in the inclusive range low..high. For
// example, "21" with the range 1..20 gives nullopt, and so does "x".
std::optional<int> number(const QString& text, int low, int high)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < low || n > high)
        return std::nullopt;
    return n;
}

// Takes MINUTES:VALUE[:INPUT]; for example, "90:12.5:2" gives minutesAgo 90, value 12.5 and input
// 2. The cap 3650 * 1440 is 3650 days counted in minutes.
std::optional<sim::Spike> parseSpike(const QString& text)
{
    const QStringList parts = text.split(':');
    if (parts.size() < 2 || parts.size() > 3)
        return std::nullopt;
    sim::Spike spike;
    const auto minutes = number(parts[0], 0, 3650 * 1440);
    bool ok = false;
    spike.value = parts[1].toDouble(&ok);
    // The value is parsed before the minutes are checked, and both results are tested together, so
    // either failure rejects the whole spike.
    if (!minutes || !ok)
        return std::nullopt;
    spike.minutesAgo = *minutes;
    if (parts.size() > 2) {
        // The range 1..32 is only a coarse bound here; the Unit constructor checks the input
        // against the model's real count and throws std::invalid_argument, which main reports as
        // bad usage.
        const auto input = number(parts[2], 1, 32);
        if (!input)
            return std::nullopt;
        spike.input = *input;
    }
    return spike;
}

// Takes NAME[:TIMES[:COMMAND]], where NAME is matched exactly through faultFromName. TIMES may be
// -1 (every exchange) or 0, which Unit::setFault then ignores.
std::optional<FaultSetting> parseFault(const QString& text)
{
    const QStringList parts = text.split(':');
    // An empty text still splits into one empty part, and faultFromName rejects that, so "fault="
    // fails.
    if (parts.size() > 3)
        return std::nullopt;
    FaultSetting wanted;
    const auto fault = sim::faultFromName(parts[0]);
    if (!fault)
        return std::nullopt;
    wanted.fault = *fault;
    if (parts.size() > 1) {
        const auto times = number(parts[1], -1, 1'000'000);
        if (!times)
            return std::nullopt;
        wanted.times = *times;
    }
    if (parts.size() > 2) {
        const auto command = number(parts[2], link::kFirstCommand, link::kLastCommand);
        if (!command)
            return std::nullopt;
        wanted.command = *command;
    }
    return wanted;
}

// Parses one --unit value; the error text says what is wrong.
std::optional<HostedUnit> parseUnit(const QString& value, QString& error)
{
    // Keys are applied in order, so a repeated key keeps its last value. Each item is split at its
    // first '=', so "serial=A=B" sets the serial to "A=B".
    HostedUnit u;
    std::optional<int> inputsInUse;
    // SkipEmptyParts lets doubled or trailing commas pass, as in "com=1,,serial=X,".
    for (const QString& item : value.split(',', Qt::SkipEmptyParts)) {
        const qsizetype eq = item.indexOf('=');
        // indexOf gives -1 when there is no '=' and 0 when the key is empty; both are rejected.
        if (eq <= 0) {
            error = "expected KEY=VAL, got \"" + item + "\"";
            return std::nullopt;
        }
        const QString key = item.left(eq);
        const QString val = item.mid(eq + 1);
        // Stores the value and returns true, or writes the error and returns false without
        // touching `into`.
        const auto need = [&](std::optional<int> n, int& into) {
            if (!n) {
                error = "bad value for " + key + ": \"" + val + "\"";
                return false;
            }
            into = *n;
            return true;
        };
        bool ok = true;
        if (key == "com") {
            ok = need(number(val, 1, 20), u.com);
        } else if (key == "serial") {
            u.cfg.serial = val;
        } else if (key == "reported") {
            u.reportedSerial = val;
        } else if (key == "model") {
            u.cfg.model = val;
        } else if (key == "softver") {
            u.cfg.softver = val;
        } else if (key == "hardver") {
            u.cfg.hardver = val;
        } else if (key == "location") {
            ok = need(number(val, 1, 255), u.cfg.location);
        } else if (key == "baud") {
            ok = need(number(val, 50, 4'000'000), u.cfg.baud);
        } else if (key == "code") {
            // The expression is static, so it is built once and reused by later calls.
            static const QRegularExpression digits("^[0-9]{4,8}$");
            ok = digits.match(val).hasMatch();
            if (ok)
                u.cfg.securityCode = val;
            else
                error = "the code must be 4 to 8 digits";
        } else if (key == "latency") {
            ok = need(number(val, 0, 255), u.latencyMs);
        } else if (key == "reply") {
            // Writing the optional, even with 0, replaces the per-command default delay that
            // Unit::completeFrame would choose.
            int ms = 0;
            ok = need(number(val, 0, 60'000), ms);
            u.cfg.replyDelayMs = ms;
        } else if (key == "inputs") {
            // The count is held aside until after the loop, because it must be checked against the
            // model, and the model= key may come later in the same value.
            int n = 0;
            ok = need(number(val, 0, 20), n);
            inputsInUse = n;
        } else if (key == "mains") {
            ok = need(number(val, 0, 3), u.cfg.extraMains);
        } else if (key == "interval") {
            ok = need(number(val, 1, 1440), u.cfg.loggingMinutes);
        } else if (key == "events") {
            ok = need(number(val, 0, 1'000'000), u.cfg.eventMinutes);
        } else if (key == "history") {
            ok = need(number(val, 0, 3650), u.cfg.historyDays);
        } else if (key == "spike") {
            u.cfg.spike = parseSpike(val);
            ok = u.cfg.spike.has_value();
            if (!ok)
                error = "bad spike \"" + val + "\": expected MINUTES:VALUE[:INPUT]";
        } else if (key == "gap") {
            const QStringList parts = val.split(':');
            sim::Gap gap;
            // The size check comes first and && short-circuits, so parts[1] is never read from a
            // one-part list.
            ok = parts.size() == 2 && need(number(parts[0], 0, 3650 * 1440), gap.minutesAgo)
                 && need(number(parts[1], 1, 3650 * 1440), gap.minutes);
            if (ok)
                u.cfg.gap = gap;
            else
                error = "bad gap \"" + val + "\": expected MINUTES:LENGTH";
        } else if (key == "fault") {
            const auto wanted = parseFault(val);
            ok = wanted.has_value();
            if (ok)
                u.fault = *wanted;
            else
                error = "bad fault \"" + val + "\"";
        } else {
            error = "unknown key \"" + key + "\"";
            ok = false;
        }
        if (!ok)
            return std::nullopt;
    }
    if (u.com == 0) {
        error = "com=N is required";
        return std::nullopt;
    }
    // For example, a model with 8 inputs and inputs=3 gives eight sensor entries, with the first
    // three in use. When inputs= is absent, the sensors keep their default setup.
    if (inputsInUse) {
        const int count = link::sensorCount(u.cfg.model);
        if (*inputsInUse > count) {
            error = QString("%1 has %2 inputs").arg(u.cfg.model).arg(count);
            return std::nullopt;
        }
        u.cfg.sensors.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < *inputsInUse; ++i)
            u.cfg.sensors[static_cast<std::size_t>(i)].inUse = true;
    }
    return u;
}

// Returns 2 so that callers in main can return its result as the exit status directly.
int usageError(const QString& why)
{
    std::fprintf(stderr, "veltrano-sim: %s\n%s", qPrintable(why), kUsage);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<HostedUnit> units;
    // Catches the same COM number given on two --unit options.
    std::set<int> ports;
    QString linkDir;
    // Options may come in any order, and a repeated --link-dir keeps the last value. A --link-dir
    // or --unit with nothing after it fails the `i + 1 < argc` test and is reported as an
    // unexpected argument.
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        QString value;
        // --help wins even after units were parsed and ends the program before any terminal is
        // made.
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--link-dir" && i + 1 < argc) {
            linkDir = QString::fromLocal8Bit(argv[++i]);
            continue;
        }
        if (arg == "--unit" && i + 1 < argc)
            value = QString::fromLocal8Bit(argv[++i]);
        else if (arg.startsWith("--unit="))
            value = arg.mid(7);
        else
            return usageError("unexpected argument \"" + arg + "\"");
        QString error;
        auto unit = parseUnit(value, error);
        if (!unit)
            return usageError(error);
        // insert reports false in .second when the port is already in the set.
        if (!ports.insert(unit->com).second)
            return usageError(QString("COM%1 given twice").arg(unit->com));
        units.push_back(std::move(*unit));
    }
    if (units.empty())
        return usageError("no unit given");

    // The signals are taken through a descriptor, so the host's poll sees them. A shell
    // starts background jobs with SIGINT ignored, and an ignored signal never reaches
    // the descriptor: take the default back first.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // With both signals blocked, neither one ends the process; they stay pending and are read from
    // stopFd instead. This must come before signalfd, or a signal in between would still take its
    // default action.
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const int stopFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (stopFd < 0) {
        std::perror("veltrano-sim: signalfd");
        return 1;
    }

    link::SystemClock clock;
    // The optional lets the host be built inside try and used after it; a failed construction, for
    // example one involving the link directory, exits with status 1.
    std::optional<sim::PtyHost> hosting;
    try {
        hosting.emplace(clock, linkDir);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "veltrano-sim: %s\n", e.what());
        return 1;
    }
    sim::PtyHost& host = *hosting;
    std::vector<QString> paths;
    // paths keeps the order of units, so the printing loop below can pair them by index.
    // std::invalid_argument from add counts as bad usage (status 2), and any other exception as a
    // failure (status 1).
    for (const HostedUnit& u : units) {
        try {
            paths.push_back(host.add(u.com, u.cfg, u.latencyMs));
        } catch (const std::invalid_argument& e) {
            return usageError(QString("COM%1: %2").arg(u.com).arg(e.what()));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "veltrano-sim: %s\n", e.what());
            return 1;
        }
        // The unit just added is taken as the last one held by the host.
        sim::Unit& unit = host.unit(host.size() - 1);
        unit.setFault(u.fault.fault, u.fault.times, u.fault.command);
        if (u.reportedSerial)
            unit.setReportedSerial(*u.reportedSerial);
    }
    // Nothing is printed until every unit has been added, so a failure leaves stdout empty. The
    // flush after each line matters when stdout is a pipe, which the C library fully buffers.
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::printf("COM%d=%s\n", units[i].com, qPrintable(paths[i]));
        std::fflush(stdout);
    }

    try {
        // Returns only when a stop signal is read from stopFd; an exception from serving ends the
        // program with status 1.
        host.serve(stopFd);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "veltrano-sim: %s\n", e.what());
        return 1;
    }
    close(stopFd);
    return 0;
}
