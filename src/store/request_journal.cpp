#include "store/request_journal.h"

#include "store/log.h"

#include <QByteArrayList>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <optional>
#include <unistd.h>

namespace store {

namespace {

// The format's version: a later one reads as a damaged journal, never as entries.
constexpr char kTag[] = "r1";
constexpr char kPartSuffix[] = ".part";
constexpr int kFields = 6;

[[noreturn]] void fail(const char* what, const QString& path, const QString& cause)
{
    throw JournalError(QStringLiteral("cannot %1 the journal of requests carried out %2: %3")
                           .arg(QString::fromLatin1(what), path, cause)
                           .toStdString());
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QByteArray checksumOf(QByteArrayView body)
{
    return QByteArray::number(qChecksum(body, Qt::ChecksumIso3309), 16).rightJustified(4, '0');
}

QByteArray lineOf(const JournalEntry& entry)
{
    const QByteArray body =
        QByteArray(kTag) + ' ' + QUrl::toPercentEncoding(entry.serial) + ' '
        + QByteArray::number(entry.requestId) + ' ' + QByteArray::number(entry.change) + ' '
        + QByteArray::number(entry.reply) + ' ' + QByteArray::number(entry.atUtcMs);
    return body + ' ' + checksumOf(body) + '\n';
}

// The entry of one line without its line end; nothing when it does not read whole.
std::optional<JournalEntry> readLine(const QByteArray& line)
{
    const qsizetype cut = line.lastIndexOf(' ');
    if (cut < 0 || line.mid(cut + 1) != checksumOf(QByteArrayView(line).first(cut)))
        return std::nullopt;
    const QByteArrayList fields = line.first(cut).split(' ');
    if (fields.size() != kFields || fields[0] != kTag)
        return std::nullopt;
    JournalEntry entry;
    bool ok[4] = {};
    entry.serial = QUrl::fromPercentEncoding(fields[1]);
    entry.requestId = fields[2].toLongLong(&ok[0]);
    entry.change = fields[3].toLongLong(&ok[1]);
    entry.reply = fields[4].toInt(&ok[2]);
    entry.atUtcMs = fields[5].toLongLong(&ok[3]);
    if (!std::ranges::all_of(ok, [](bool b) { return b; }))
        return std::nullopt;
    return entry;
}

// A new or renamed file is durable only once the folder that holds it is flushed.
void syncFolder(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail("flush the folder of", path, systemError());
    const bool synced = ::fsync(fd) == 0;
    const QString cause = systemError();
    ::close(fd);
    if (!synced)
        fail("flush the folder of", path, cause);
}

// Writes `bytes` at the end of the open file and waits until the disk has them.
bool writeDurably(QFile& file, const QByteArray& bytes)
{
    return file.write(bytes) == bytes.size() && file.flush() && ::fsync(file.handle()) == 0;
}

// Why writeDurably() failed: Qt's word for a failed write, the system's for a failed flush.
QString causeOf(const QFile& file)
{
    return file.error() != QFileDevice::NoError ? file.errorString() : systemError();
}

} // namespace

RequestJournal::RequestJournal(QString path) : path_(std::move(path))
{
    // What a crash during a rewrite left beside the journal; the journal itself is whole.
    QFile::remove(path_ + QLatin1String(kPartSuffix));
    QFile file(path_);
    if (!file.exists())
        return;
    if (QFileInfo(path_).isDir() || !file.open(QIODevice::ReadOnly))
        fail("read", path_,
             QFileInfo(path_).isDir() ? QStringLiteral("it is a folder") : file.errorString());
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        fail("read", path_, file.errorString());
    QByteArrayList lines = data.split('\n');
    // The text after the last line end: empty when the last append completed.
    const QByteArray tail = lines.takeLast();
    bool torn = !tail.isEmpty();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const std::optional<JournalEntry> entry = readLine(lines[i]);
        if (entry) {
            entries_.push_back(*entry);
        } else if (i == lines.size() - 1 && !torn) {
            torn = true;
        } else {
            fail("read", path_, QStringLiteral("line %1 is damaged").arg(i + 1));
        }
    }
    if (!torn)
        return;
    qCWarning(lcStore).noquote() << "the journal of requests carried out" << path_
                                 << "ends with a torn line (the server stopped while writing "
                                    "it): the line is ignored";
    // Rewritten without it, so that the next entry does not follow a damaged line.
    rewrite(entries_);
}

void RequestJournal::add(const JournalEntry& entry)
{
    const std::lock_guard lock(mutex_);
    QFile file(path_);
    const bool created = !file.exists();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        fail("write", path_, file.errorString());
    const qint64 before = file.size();
    if (!writeDurably(file, lineOf(entry))) {
        const QString cause = causeOf(file);
        // A part of the line would be damage in the middle of the file after the next one.
        (void)file.resize(before);
        fail("write", path_, cause);
    }
    file.close();
    if (created)
        syncFolder(path_);
    entries_.push_back(entry);
}

void RequestJournal::remove(std::int64_t requestId)
{
    const std::lock_guard lock(mutex_);
    std::vector<JournalEntry> kept = entries_;
    if (std::erase_if(kept, [requestId](const JournalEntry& e) { return e.requestId == requestId; })
        == 0)
        return;
    rewrite(kept);
    entries_ = std::move(kept);
}

std::vector<JournalEntry> RequestJournal::entriesOf(const QString& serial) const
{
    const std::lock_guard lock(mutex_);
    std::vector<JournalEntry> found;
    std::ranges::copy_if(entries_, std::back_inserter(found),
                         [&serial](const JournalEntry& e) { return e.serial == serial; });
    return found;
}

void RequestJournal::rewrite(const std::vector<JournalEntry>& entries)
{
    if (entries.empty()) {
        if (!QFile::remove(path_) && QFile::exists(path_))
            fail("remove", path_, systemError());
        syncFolder(path_);
        return;
    }
    const QString part = path_ + QLatin1String(kPartSuffix);
    QFile file(part);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail("write", part, file.errorString());
    QByteArray bytes;
    for (const JournalEntry& entry : entries)
        bytes += lineOf(entry);
    if (!writeDurably(file, bytes))
        fail("write", part, causeOf(file));
    file.close();
    // Atomic: the journal is at every instant the old or the new file.
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path_).constData()) != 0)
        fail("replace", path_, systemError());
    syncFolder(path_);
}

} // namespace store
