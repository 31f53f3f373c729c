#pragma once
// veltrano-sim as a child process: units on pseudo-terminals, for tests and benchmarks
// that go through a real serial device.

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

class SimProcess {
  public:
    SimProcess() = default;
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    ~SimProcess()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }

    // Starts `program` with `options`, then one --unit per entry ("com=1,serial=..."),
    // and waits for the COMn=PATH line of each unit. False with `error` set when that
    // does not happen.
    bool start(const QString& program, const QStringList& units, QString* error,
               const QStringList& options = {})
    {
        QStringList args = options;
        for (const QString& u : units)
            args << QStringLiteral("--unit") << u;
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program, args);
        if (!process_.waitForStarted(5000)) {
            *error = program + QStringLiteral(": ") + process_.errorString();
            return false;
        }
        while (paths_.size() < units.size()) {
            if (!process_.canReadLine() && !process_.waitForReadyRead(10000)) {
                *error = QStringLiteral("veltrano-sim printed %1 of %2 port lines")
                             .arg(paths_.size())
                             .arg(units.size());
                return false;
            }
            while (process_.canReadLine()) {
                const QString line = QString::fromLocal8Bit(process_.readLine()).trimmed();
                const qsizetype eq = line.indexOf(u'=');
                if (line.startsWith(QLatin1String("COM")) && eq > 3)
                    paths_.insert(line.mid(3, eq - 3).toInt(), line.mid(eq + 1));
            }
        }
        return true;
    }

    QString path(int comPort) const { return paths_.value(comPort); }

  private:
    QProcess process_;
    QMap<int, QString> paths_;
};

} // namespace testsupport
