#pragma once
// The pages, scripts and styles of the browser terminal, built into the program: the
// only files it serves.

#include <QByteArray>
#include <optional>
#include <string>

namespace web {

struct Asset {
    QByteArray body;
    const char* contentType = "application/octet-stream";
};

// The asset of a name ("index.html", "app.js"); nullopt for any other name, "..",
// folders and the like included.
[[nodiscard]] std::optional<Asset> asset(const std::string& name);

} // namespace web
