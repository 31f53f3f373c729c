// veltrano-probe: one command exchange with a unit on a serial device, for field
// checks and scripts. Prints "result=R" and, for a good reply, "reply=HEX".

#include "link/qt_serial_line.h"
#include "link/unit_commands.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <algorithm>
#include <optional>

namespace {
namespace link = veltrano::link;
}

namespace {

constexpr int kUsageError = 2;
constexpr int kPortError = 1;
constexpr int kMaxParameterBytes = link::kCheckIndex - 1;

struct Request {
    QString port;
    int baud = 0;
    int command = 0;
    QByteArray parameters;
};

// ASCII only: QChar::isDigit() also takes the digits of other scripts.
bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Empty optional with `error` set when the options do not make a request.
std::optional<Request> readRequest(const QCommandLineParser& parser, const QCommandLineOption& port,
                                   const QCommandLineOption& baud,
                                   const QCommandLineOption& command,
                                   const QCommandLineOption& params, QString& error)
{
    for (const auto* option : {&port, &baud, &command}) {
        if (!parser.isSet(*option)) {
            error = QStringLiteral("missing option --%1").arg(option->names().constFirst());
            return std::nullopt;
        }
    }
    Request r;
    r.port = parser.value(port);
    if (r.port.isEmpty()) {
        error = QStringLiteral("--port: needs a device path");
        return std::nullopt;
    }
    bool ok = false;
    r.baud = parser.value(baud).toInt(&ok);
    if (!ok || r.baud <= 0) {
        error = QStringLiteral("--baud: not a speed: %1").arg(parser.value(baud));
        return std::nullopt;
    }
    r.command = parser.value(command).toInt(&ok);
    if (!ok || link::replyLength(r.command) == 0) {
        error = QStringLiteral("--command: must be 1 to 20: %1").arg(parser.value(command));
        return std::nullopt;
    }
    const QString hex = parser.value(params);
    const bool hexDigits = std::all_of(hex.begin(), hex.end(), isHexDigit);
    if (hex.size() % 2 != 0 || !hexDigits) {
        error = QStringLiteral("--params: expected pairs of hexadecimal digits: %1").arg(hex);
        return std::nullopt;
    }
    r.parameters = QByteArray::fromHex(hex.toLatin1());
    if (r.parameters.size() > kMaxParameterBytes) {
        error = QStringLiteral("--params: at most %1 bytes").arg(kMaxParameterBytes);
        return std::nullopt;
    }
    return r;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("veltrano-probe"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Sends one command frame to a unit and prints the result code and reply."));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Serial device path."),
                                  QStringLiteral("PATH"));
    const QCommandLineOption baud(QStringLiteral("baud"), QStringLiteral("Line speed."),
                                  QStringLiteral("N"));
    const QCommandLineOption command(QStringLiteral("command"),
                                     QStringLiteral("Command code, 1 to 20."), QStringLiteral("C"));
    const QCommandLineOption params(QStringLiteral("params"),
                                    QStringLiteral("Parameter bytes from frame byte 1, as hex."),
                                    QStringLiteral("HEX"));
    parser.addOptions({port, baud, command, params});

    QTextStream err(stderr);
    if (!parser.parse(QCoreApplication::arguments())) {
        err << parser.errorText() << "\n" << parser.helpText();
        return kUsageError;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        QTextStream(stdout) << parser.helpText();
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        err << "unexpected argument " << parser.positionalArguments().constFirst() << "\n";
        return kUsageError;
    }
    QString usageError;
    const auto request = readRequest(parser, port, baud, command, params, usageError);
    if (!request) {
        err << usageError << "\n";
        return kUsageError;
    }

    link::QtSerialLine line;
    QString openError;
    if (!line.open(request->port, request->baud, &openError)) {
        err << "cannot open " << openError << "\n";
        return kPortError;
    }

    const link::Reply<std::vector<std::uint8_t>> reply = link::exchangeRaw(
        line, request->command,
        std::span(reinterpret_cast<const std::uint8_t*>(request->parameters.data()),
                  static_cast<std::size_t>(request->parameters.size())));

    QTextStream out(stdout);
    out << "result=" << static_cast<int>(reply.result) << "\n";
    if (reply.ok()) {
        const QByteArray bytes(reinterpret_cast<const char*>(reply.value.data()),
                               static_cast<qsizetype>(reply.value.size()));
        out << "reply=" << bytes.toHex().toUpper() << "\n";
    }
    return 0;
}
