#include "app/settings_command.h"

#include <QFile>
#include <QSaveFile>

namespace app {

namespace {

// Progress shows as the status line: what is being done, not every percent.
class StatusProgress final : public settings::Progress {
  public:
    explicit StatusProgress(face::StatusLine& status) : status_(status) {}
    void showProgress(const QString& caption) override { status_.setStatus(caption); }
    void setProgress(const QString&) override {}
    void closeProgress() override { status_.setStatus(QString()); }

  private:
    face::StatusLine& status_;
};

QString notInUse(const QString& serial)
{
    return QStringLiteral("%1 is not the serial number of a registered unit in use").arg(serial);
}

} // namespace

std::optional<settings::Image> readSettingsFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // One byte more than a block tells a longer file from a block.
    const QByteArray bytes = file.read(settings::kImageBytes + 1);
    if (bytes.size() != settings::kImageBytes) {
        *error = file.error() != QFileDevice::NoError
                     ? QStringLiteral("%1: %2").arg(path, file.errorString())
                     : QStringLiteral("%1: a settings block is %2 bytes long, not %3")
                           .arg(path)
                           .arg(settings::kImageBytes)
                           .arg(file.size());
        return std::nullopt;
    }
    settings::Image image{};
    std::copy(bytes.begin(), bytes.end(), image.begin());
    return image;
}

int runSettingsCommand(const Options& options, settings::Procedure& procedure,
                       face::StatusLine& status,
                       const std::function<void(const QString&)>& printError)
{
    StatusProgress progress(status);
    if (options.mode == Mode::SettingsWrite) {
        QString why;
        const std::optional<settings::Image> image = readSettingsFile(options.file, &why);
        if (!image) {
            printError(why);
            return kExitRefused;
        }
        const settings::Outcome outcome =
            procedure.writeUnit(options.serial, options.code, *image, progress);
        if (outcome == settings::Outcome::NoSuchUnit)
            printError(notInUse(options.serial));
        return outcome == settings::Outcome::Written ? kExitDone : kExitRefused;
    }

    // The file is opened before the unit is asked, so that a block is never read for
    // nothing; it replaces an earlier file only once written in full.
    QSaveFile file(options.file);
    if (!file.open(QIODevice::WriteOnly)) {
        printError(QStringLiteral("%1: %2").arg(options.file, file.errorString()));
        return kExitRefused;
    }
    settings::Image block{};
    const settings::Outcome outcome =
        procedure.readUnit(options.serial, options.code, progress, &block);
    if (outcome == settings::Outcome::NoSuchUnit)
        printError(notInUse(options.serial));
    if (outcome != settings::Outcome::Read) {
        file.cancelWriting();
        return kExitRefused;
    }
    const auto size = static_cast<qint64>(block.size());
    if (file.write(reinterpret_cast<const char*>(block.data()), size) != size || !file.commit()) {
        printError(QStringLiteral("%1: %2").arg(options.file, file.errorString()));
        return kExitRefused;
    }
    return kExitDone;
}

} // namespace app
