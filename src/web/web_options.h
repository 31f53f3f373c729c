#pragma once
// The command line of veltrano-web:
//   veltrano-web [--data-dir DIR | --database URL] [--listen ADDR:PORT]
//                [--time-zone ZONE] [--site NAME] [--verbose]
//   veltrano-web --help

#include <QString>
#include <QStringList>
#include <variant>

namespace web {

inline constexpr int kDefaultPort = 8470;
inline constexpr int kLongestSiteName = 80;

struct WebOptions {
    bool help = false;
    QString dataDir;  // empty: the server's default data folder
    QString database; // a PostgreSQL URL or libpq string; empty: the file in the data folder
    QString host = QStringLiteral("127.0.0.1");
    int port = kDefaultPort; // 0: any free port
    // The zone of the units' clocks (an IANA name); empty: the computer's own.
    QString timeZone;
    QString siteName; // empty: the computer's host name
    bool verbose = false;
};

struct WebUsageError {
    QString message;
};

[[nodiscard]] std::variant<WebOptions, WebUsageError> parseWebOptions(const QStringList& args);
[[nodiscard]] QString webUsageText();

// Whether ADDR is an address of this computer only (127.0.0.0/8, ::1, localhost).
[[nodiscard]] bool isLoopback(const QString& host);

} // namespace web
