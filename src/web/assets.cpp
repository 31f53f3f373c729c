#include "web/assets.h"

#include <QFile>
#include <algorithm>

namespace web {

namespace {

const char* contentTypeOf(const std::string& name)
{
    const auto endsWith = [&](const char* suffix) {
        const std::string s(suffix);
        return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
    };
    if (endsWith(".html"))
        return "text/html; charset=utf-8";
    if (endsWith(".js"))
        return "text/javascript; charset=utf-8";
    if (endsWith(".css"))
        return "text/css; charset=utf-8";
    if (endsWith(".svg"))
        return "image/svg+xml";
    if (endsWith(".png"))
        return "image/png";
    return "application/octet-stream";
}

bool plainName(const std::string& name)
{
    return !name.empty() && name.size() <= 64 && name.front() != '.'
           && std::all_of(name.begin(), name.end(),
                          [](char c) {
                              return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
                                     || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
                          })
           && name.find("..") == std::string::npos;
}

} // namespace

std::optional<Asset> asset(const std::string& name)
{
    if (!plainName(name))
        return std::nullopt;
    QFile file(QStringLiteral(":/web/") + QString::fromStdString(name));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return Asset{file.readAll(), contentTypeOf(name)};
}

} // namespace web
