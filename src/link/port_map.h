#pragma once
// Which device stands behind a numbered port COM1..COM20: a mapping given for this
// run (command line), else a persistent one (settings group "Ports", key "COMn"),
// else the platform's own name of the port (/dev/ttyS<n-1>).

#include "link/namespace.h"

#include "link/line_factory.h"

#include <QSettings>
#include <QString>
#include <map>
#include <optional>

namespace veltrano::link {

inline constexpr int kFirstComPort = 1;
inline constexpr int kLastComPort = 20;

struct PortMapping {
    int comPort = 0;
    QString path;
};

// Parses "COMn=PATH" (n from 1 to 20, PATH not empty); nullopt with `error` set otherwise.
[[nodiscard]] std::optional<PortMapping> parsePortMapping(const QString& text,
                                                          QString* error = nullptr);

// "COMn" with n from 1 to 20; nullopt with `error` set otherwise.
[[nodiscard]] std::optional<int> parseComPort(const QString& name, QString* error = nullptr);

// The persistent mappings kept in `settings` (group "Ports", key "COMn").
[[nodiscard]] std::map<int, QString> persistentPorts(const QSettings& settings);
// Keeps `path` for COMn in `settings`; an empty path removes the mapping.
void setPersistentPort(QSettings& settings, int comPort, const QString& path);

class PortMap {
  public:
    void setPath(int comPort, const QString& path);
    // Reads the persistent mappings; those set with setPath still take precedence.
    void loadPersistent(const QSettings& settings);
    // Empty for a number outside 1..20.
    [[nodiscard]] QString devicePath(int comPort) const;

  private:
    std::map<int, QString> explicit_;
    std::map<int, QString> persistent_;
};

class QtLineFactory final : public LineFactory {
  public:
    explicit QtLineFactory(PortMap map);
    [[nodiscard]] std::unique_ptr<SerialLine> open(int comPort, int baud,
                                                   QString* error = nullptr) override;
    [[nodiscard]] bool linesOnOwnThreads() const override { return true; }
    [[nodiscard]] const PortMap& portMap() const { return map_; }

  private:
    PortMap map_;
};

} // namespace veltrano::link
