#pragma once
// The browser terminal's HTTP server: its pages, the JSON interface and the CSV
// exports of docs/web-api.md, live updates as server-sent events, and the requests a
// terminal may queue. Each HTTP connection is served on a thread of the library's
// pool, with a database connection of the terminal's own for the time of a request.

#include "store/change_watch.h"
#include "web/local_time.h"

#include <QString>
#include <memory>

namespace web {

struct WebConfig {
    store::DatabaseAddress database;
    QString host = QStringLiteral("127.0.0.1");
    int port = 8470;
    int connections = 4; // database connections for the requests
    QString siteName;    // in the reports' headers
};

class WebServer {
  public:
    // Opens the database (StoreError when it cannot be read as the server's).
    WebServer(const WebConfig& config, SiteZone site);
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;
    ~WebServer();

    // Takes the address; false with `error` set when it cannot.
    bool bind(QString* error);
    [[nodiscard]] int port() const;
    // Serves until stop(); starts the database watch and the liveness check.
    void run();
    // From any thread: ends run() after the open requests.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace web
