#pragma once
// A browser terminal serving a test database on a loopback port of its own, and a
// plain HTTP client's view of its answers.

#include "support/test_database.h"
#include "support/wait.h"
#include "web/web_server.h"

#include <httplib.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <memory>
#include <string>
#include <thread>

namespace testsupport {

struct HttpReply {
    int status = 0; // 0: no answer at all
    std::string body;
    httplib::Headers headers;

    [[nodiscard]] std::string header(const char* name) const
    {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
    [[nodiscard]] QJsonObject json() const
    {
        return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
    }
};

class WebServing {
  public:
    WebServing(const TestDatabase& t, const web::SiteZone& site, const QString& siteName = {})
    {
        web::WebConfig config;
        config.database =
            t.schema ? store::DatabaseAddress{store::Backend::Postgres, t.schema->conninfo()}
                     : store::DatabaseAddress{store::Backend::File, t.db.path()};
        config.port = 0;
        config.siteName = siteName;
        server_ = std::make_unique<web::WebServer>(config, site);
        QString error;
        if (!server_->bind(&error))
            throw std::runtime_error(error.toStdString());
        serving_ = std::thread([this] { server_->run(); });
        // Until it answers: a stop() that came before the listening would be lost.
        waitUntil([this] { return get("/").status != 0; });
    }
    WebServing(const WebServing&) = delete;
    WebServing& operator=(const WebServing&) = delete;
    ~WebServing()
    {
        server_->stop();
        serving_.join();
    }

    [[nodiscard]] HttpReply get(const std::string& path) const
    {
        httplib::Client c("127.0.0.1", server_->port());
        HttpReply r;
        if (const httplib::Result result = c.Get(path)) {
            r.status = result->status;
            r.body = result->body;
            r.headers = result->headers;
        }
        return r;
    }

  private:
    std::unique_ptr<web::WebServer> server_;
    std::thread serving_;
};

} // namespace testsupport
