/*
 * Parses the web terminal's command line into WebOptions, or stops at the first problem with a
 * WebUsageError message. It also supplies the usage text and the loopback test. parseWebOptions
 * walks the arguments once, taking each option's value from the argument that follows it.
 * splitListen and isLoopback check --listen, so a host that passes them is a loopback address or
 * "localhost". That --data-dir and --database exclude each other is checked only after every
 * argument has been read.
 */
#include "web/web_options.h"

#include "store/database.h"

#include <QTimeZone>

#include <arpa/inet.h>
#include <cstring>

namespace web {

namespace {

// "ADDR:PORT", "[V6]:PORT" or ":PORT"; false when it is neither.
bool splitListen(const QString& text, QString* host, int* port)
{
    // The last colon splits off the port, so "[::1]:9000" splits before 9000, not inside the
    // address.
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon < 0)
        return false;
    bool ok = false;
    const int number = text.mid(colon + 1).toInt(&ok);
    // Port 0 is accepted and means any free port when binding.
    if (!ok || number < 0 || number > 65535)
        return false;
    // An empty host, as in ":9000", becomes 127.0.0.1. A bracketed host loses its brackets.
    QString h = text.left(colon);
    if (h.startsWith(u'[') && h.endsWith(u']'))
        h = h.mid(1, h.size() - 2);
    else if (h.contains(u':'))
        return false; // an IPv6 address goes in brackets
    *host = h.isEmpty() ? QStringLiteral("127.0.0.1") : h;
    *port = number;
    return true;
}

} // namespace

bool isLoopback(const QString& host)
{
    // The name is compared literally, with no lookup. Any other name fails both address parses
    // below and is refused.
    if (host == QLatin1String("localhost"))
        return true;
    const QByteArray text = host.toLatin1();
    in_addr v4{};
    if (::inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return ::inet_pton(AF_INET6, text.constData(), &v6) == 1
           && std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
}

QString webUsageText()
{
    // The default port fills %1, so the text follows kDefaultPort.
    return QStringLiteral(
               "usage: veltrano-web [--data-dir DIR | --database URL] [--listen ADDR:PORT]\n"
               "                    [--time-zone ZONE] [--site NAME] [--verbose]\n"
               "       veltrano-web --help\n"
               "Shows what veltrano-server keeps in its database in a browser, at\n"
               "http://127.0.0.1:%1/ unless --listen says otherwise.\n"
               "  --data-dir DIR     the server's data folder (the encrypted vtdb.db); default:\n"
               "                     the same folder as the server's default\n"
               "  --database URL     a PostgreSQL database instead (URL or libpq string, never a\n"
               "                     password: PGPASSWORD or ~/.pgpass)\n"
               "  --listen ADDR:PORT the address of this computer to answer on (127.0.0.1,\n"
               "                     [::1] or localhost; port 0 picks a free one)\n"
               "  --time-zone ZONE   the zone the units' clocks keep, an IANA name such as\n"
               "                     Europe/Athens; default: this computer's zone\n"
               "  --site NAME        the site's name in the reports' headers; default: this\n"
               "                     computer's host name\n"
               "  --verbose          debug output\n"
               "Exit status: 0 stopped by SIGINT or SIGTERM; 1 the database or the address\n"
               "cannot be used; 2 bad usage.")
        .arg(kDefaultPort);
}

std::variant<WebOptions, WebUsageError> parseWebOptions(const QStringList& args)
{
    WebOptions options;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // Takes the next argument as the option's value and moves i past it. It returns false when
        // the option is the last argument.
        const auto value = [&](QString* out) {
            if (i + 1 >= args.size())
                return false;
            *out = args[++i];
            return true;
        };
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            // --help only sets a flag and parsing goes on, so a later bad argument is still an
            // error.
            options.help = true;
        } else if (arg == QLatin1String("--verbose")) {
            options.verbose = true;
        } else if (arg == QLatin1String("--data-dir")) {
            // An empty value is refused just like a missing one.
            if (!value(&options.dataDir) || options.dataDir.isEmpty())
                return WebUsageError{QStringLiteral("--data-dir needs a folder")};
        } else if (arg == QLatin1String("--database")) {
            if (!value(&options.database) || options.database.isEmpty())
                return WebUsageError{QStringLiteral("--database needs a URL")};
            // A non-empty problem text from the store becomes the usage error as it stands.
            const QString problem = store::connectionStringProblem(options.database);
            if (!problem.isEmpty())
                return WebUsageError{problem};
        } else if (arg == QLatin1String("--time-zone")) {
            // Names of the zone database only: the browser formats with the same name,
            // and knows none of Qt's own offset names ("UTC+02:00").
            if (!value(&options.timeZone)
                || (options.timeZone != QLatin1String("UTC")
                    && options.timeZone.startsWith(QLatin1String("UTC")))
                || !QTimeZone::isTimeZoneIdAvailable(options.timeZone.toLatin1()))
                return WebUsageError{QStringLiteral("--time-zone needs a zone this computer "
                                                    "knows, for example Europe/Athens")};
        } else if (arg == QLatin1String("--site")) {
            // A name of only spaces is refused. The length bound counts UTF-16 code units, as
            // QString::size does.
            if (!value(&options.siteName) || options.siteName.trimmed().isEmpty()
                || options.siteName.size() > kLongestSiteName)
                return WebUsageError{QStringLiteral("--site needs a name of 1 to %1 characters")
                                         .arg(kLongestSiteName)};
        } else if (arg == QLatin1String("--listen")) {
            QString text;
            // splitListen writes host and port only when the whole text is valid.
            if (!value(&text) || !splitListen(text, &options.host, &options.port))
                return WebUsageError{QStringLiteral("--listen needs ADDR:PORT, for example "
                                                    "127.0.0.1:%1 or [::1]:%1")
                                         .arg(kDefaultPort)};
            if (!isLoopback(options.host))
                return WebUsageError{
                    QStringLiteral("%1 is not an address of this computer only: veltrano-web "
                                   "answers on 127.0.0.1, ::1 or localhost until remote access "
                                   "with accounts and TLS exists")
                        .arg(options.host)};
        } else {
            // Any argument not listed ends the parse, including a bare value with no option before
            // it.
            return WebUsageError{QStringLiteral("unknown argument %1").arg(arg)};
        }
    }
    // Checked after the loop, so the order of the two options does not matter.
    if (!options.dataDir.isEmpty() && !options.database.isEmpty())
        return WebUsageError{QStringLiteral("--data-dir and --database exclude each other")};
    // Options not given keep the defaults of the struct.
    return options;
}

} // namespace web
