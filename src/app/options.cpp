#include "app/options.h"

#include "app/port_commands.h"
#include "store/database.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>

namespace app {

namespace {

const QString kDataDir = QStringLiteral("--data-dir");
const QString kDatabase = QStringLiteral("--database");
const QString kPort = QStringLiteral("--port");
const QString kHeadless = QStringLiteral("--headless");
const QString kSearch = QStringLiteral("--search");
const QString kConnect = QStringLiteral("--connect");
const QString kCycles = QStringLiteral("--cycles");
const QString kVerbose = QStringLiteral("--verbose");
const QString kSettingsRead = QStringLiteral("--settings-read");
const QString kSettingsWrite = QStringLiteral("--settings-write");
const QString kCode = QStringLiteral("--code");
const QString kFile = QStringLiteral("--file");

const QString kHelp = QStringLiteral("--help");
const QString kHelpShort = QStringLiteral("-h");

// A positive decimal number, ASCII digits only. Returns why not, or empty.
QString parseCycles(const QString& text, int* count)
{
    const QString notACount = QStringLiteral("--cycles needs a positive whole number");
    if (text.isEmpty()
        || !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return notACount;
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok)
        return QStringLiteral("--cycles %1 is too large: at most %2")
            .arg(text)
            .arg(std::numeric_limits<int>::max());
    if (n <= 0)
        return notACount;
    *count = n;
    return {};
}

} // namespace

QString usageText()
{
    const QString server = QStringLiteral(
        "usage: veltrano-server [--data-dir DIR] [--database URL] [--port COMn=PATH ...] "
        "[--verbose] "
        "[--headless (--search | --connect [--cycles N] | (--settings-read | --settings-write) "
        "SERIAL --code CODE --file FILE)]");
    return server + u'\n' + portCommandsUsage();
}

std::variant<Options, UsageError> parseOptions(const QStringList& args)
{
    Options options;
    bool headless = false;
    bool search = false;
    bool connect = false;
    bool cyclesGiven = false;
    std::optional<Mode> settings;
    std::set<QString> seen;
    std::set<int> mappedPorts;

    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        const auto value = [&](QString* out) {
            if (i + 1 >= args.size())
                return false;
            *out = args[++i];
            return true;
        };
        if (arg == kHelp || arg == kHelpShort) {
            Options help;
            help.mode = Mode::Help;
            return help;
        }
        if (arg != kPort && !seen.insert(arg).second)
            return UsageError{QStringLiteral("%1 given twice").arg(arg)};

        if (arg == kDataDir) {
            if (!value(&options.dataDir) || options.dataDir.isEmpty())
                return UsageError{QStringLiteral("--data-dir needs a folder")};
        } else if (arg == kDatabase) {
            if (!value(&options.database))
                return UsageError{QStringLiteral("--database needs a PostgreSQL URL")};
            if (const QString why = store::connectionStringProblem(options.database);
                !why.isEmpty())
                return UsageError{QStringLiteral("--database: %1").arg(why)};
        } else if (arg == kPort) {
            QString text;
            if (!value(&text))
                return UsageError{QStringLiteral("--port needs COMn=PATH")};
            QString why;
            const auto mapping = link::parsePortMapping(text, &why);
            if (!mapping)
                return UsageError{why};
            if (!mappedPorts.insert(mapping->comPort).second)
                return UsageError{QStringLiteral("COM%1 mapped twice").arg(mapping->comPort)};
            options.ports.push_back(*mapping);
        } else if (arg == kVerbose) {
            options.verbose = true;
        } else if (arg == kHeadless) {
            headless = true;
        } else if (arg == kSearch) {
            search = true;
        } else if (arg == kConnect) {
            connect = true;
        } else if (arg == kCycles) {
            QString text; // stays empty when the number is missing
            value(&text);
            if (const QString why = parseCycles(text, &options.cycles); !why.isEmpty())
                return UsageError{why};
            cyclesGiven = true;
        } else if (arg == kSettingsRead || arg == kSettingsWrite) {
            if (!value(&options.serial) || options.serial.isEmpty())
                return UsageError{QStringLiteral("%1 needs a serial number").arg(arg)};
            settings = arg == kSettingsRead ? Mode::SettingsRead : Mode::SettingsWrite;
        } else if (arg == kCode) {
            if (!value(&options.code))
                return UsageError{QStringLiteral("--code needs the unit's security code")};
        } else if (arg == kFile) {
            if (!value(&options.file) || options.file.isEmpty())
                return UsageError{QStringLiteral("--file needs a file name")};
        } else {
            return UsageError{QStringLiteral("unknown argument \"%1\"").arg(arg)};
        }
    }

    const int modes = int(search) + int(connect) + int(seen.contains(kSettingsRead))
                      + int(seen.contains(kSettingsWrite));
    if (modes > 0 && !headless)
        return UsageError{QStringLiteral(
            "--search, --connect, --settings-read and --settings-write go with --headless")};
    if (modes > 1)
        return UsageError{QStringLiteral(
            "--search, --connect, --settings-read and --settings-write exclude each other")};
    if (headless && modes == 0)
        return UsageError{QStringLiteral(
            "--headless needs --search or --connect, --settings-read or --settings-write")};
    if (settings && (!seen.contains(kCode) || !seen.contains(kFile)))
        return UsageError{
            QStringLiteral("--settings-read and --settings-write need --code and --file")};
    if (!settings && (seen.contains(kCode) || seen.contains(kFile)))
        return UsageError{
            QStringLiteral("--code and --file go with --settings-read or --settings-write")};
    if (cyclesGiven && !connect)
        return UsageError{QStringLiteral("--cycles goes with --connect")};

    if (settings)
        options.mode = *settings;
    else if (search)
        options.mode = Mode::HeadlessSearch;
    else if (connect)
        options.mode = Mode::HeadlessConnect;
    return options;
}

} // namespace app
