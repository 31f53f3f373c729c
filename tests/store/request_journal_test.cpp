// The journal of requests carried out, on real files: what is added is there for the
// next run, removals last, a torn last line is dropped with a warning, and a file
// that does not read is a clear error that never passes for an empty journal.

#include "store/request_journal.h"
#include "store_test_support.h"
#include "support/logged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace store {

// Readable entries in test failure messages.
inline void PrintTo(const JournalEntry& e, std::ostream* os)
{
    *os << '{' << e.serial.toStdString() << ' ' << e.requestId << ' ' << e.change << ' ' << e.reply
        << ' ' << e.atUtcMs << '}';
}

namespace {

using test::fileBytes;
using test::writeBytes;

const QString kUnitA = QStringLiteral("A1000001");
const QString kUnitB = QStringLiteral("A1000002");

JournalEntry entry(std::int64_t request, const QString& serial = kUnitA)
{
    return {serial, request, request + 100, 1, 1'700'000'000'000 + request};
}

class RequestJournalTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path() const { return dir.filePath(QLatin1String(kRequestJournalFile)); }
    QStringList files() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    }
    // The lines of a journal that holds these entries, as a run leaves them.
    QByteArray linesOf(const std::vector<JournalEntry>& entries)
    {
        QFile::remove(path());
        {
            RequestJournal journal(path());
            for (const JournalEntry& e : entries)
                journal.add(e);
        }
        return fileBytes(path());
    }

    QTemporaryDir dir;
};

TEST_F(RequestJournalTest, WhatIsAddedIsReadByTheNextRunWhateverTheSerialHolds)
{
    const JournalEntry odd{QStringLiteral("Ψ 1%;\n2"), 7, 9, 4, -5};
    {
        RequestJournal journal(path());
        EXPECT_TRUE(journal.entriesOf(kUnitA).empty());
        EXPECT_EQ(files(), QStringList{});
        journal.add(entry(1));
        journal.add(entry(2, kUnitB));
        journal.add(odd);
        journal.add(entry(3));
        EXPECT_EQ(journal.entriesOf(kUnitA), (std::vector{entry(1), entry(3)}));
    }
    const RequestJournal next(path());
    EXPECT_EQ(next.entriesOf(kUnitA), (std::vector{entry(1), entry(3)}));
    EXPECT_EQ(next.entriesOf(kUnitB), std::vector{entry(2, kUnitB)});
    EXPECT_EQ(next.entriesOf(odd.serial), std::vector{odd});
    // One text line per entry.
    EXPECT_EQ(fileBytes(path()).count('\n'), 4);
}

TEST_F(RequestJournalTest, RemovalsLastAndTheLastOneTakesTheFileAway)
{
    {
        RequestJournal journal(path());
        journal.add(entry(1));
        journal.add(entry(2));
        journal.add(entry(3));
        journal.remove(2);
        journal.remove(42); // not there: nothing changes
        EXPECT_EQ(journal.entriesOf(kUnitA), (std::vector{entry(1), entry(3)}));
    }
    {
        RequestJournal journal(path());
        EXPECT_EQ(journal.entriesOf(kUnitA), (std::vector{entry(1), entry(3)}));
        journal.remove(1);
        journal.remove(3);
        EXPECT_TRUE(journal.entriesOf(kUnitA).empty());
    }
    EXPECT_EQ(files(), QStringList{});
    EXPECT_TRUE(RequestJournal(path()).entriesOf(kUnitA).empty());
}

// What a crash during an append can leave after the whole lines.
struct TornCase {
    const char* name;
    std::function<QByteArray(const QByteArray& line)> tail;
};

class TornLastLine : public RequestJournalTest, public ::testing::WithParamInterface<TornCase> {};

TEST_P(TornLastLine, IsDroppedWithAWarningAndTheNextEntryReadsAfterIt)
{
    const QByteArray whole = linesOf({entry(1), entry(2)});
    const QByteArray third = linesOf({entry(1), entry(2), entry(3)}).mid(whole.size());
    writeBytes(path(), whole + GetParam().tail(third));

    std::unique_ptr<RequestJournal> journal;
    const QStringList messages =
        testsupport::logged([&] { journal = std::make_unique<RequestJournal>(path()); });
    EXPECT_EQ(journal->entriesOf(kUnitA), (std::vector{entry(1), entry(2)}));
    EXPECT_EQ(messages.filter(QStringLiteral("torn line")).size(), 1)
        << messages.join(u'\n').toStdString();

    journal->add(entry(4));
    EXPECT_EQ(RequestJournal(path()).entriesOf(kUnitA),
              (std::vector{entry(1), entry(2), entry(4)}));
}

INSTANTIATE_TEST_SUITE_P(
    Tails, TornLastLine,
    ::testing::Values(
        TornCase{"halfALine", [](const QByteArray& line) { return line.first(line.size() / 2); }},
        TornCase{"allButItsEnd", [](const QByteArray& line) { return line.chopped(1); }},
        TornCase{"zerosInItsPlace",
                 [](const QByteArray& line) { return QByteArray(line.size(), '\0'); }},
        TornCase{"wrongChecksum",
                 [](const QByteArray& line) {
                     QByteArray bad = line;
                     bad[3] = bad[3] == 'A' ? 'B' : 'A';
                     return bad;
                 }}),
    [](const auto& p) { return std::string(p.param.name); });

// A file that does not read: the error names it and why, and leaves it as it was.
struct UnreadableCase {
    const char* name;
    std::function<void(const QString& path, const QByteArray& lines)> make;
    const char* why;
};

class UnreadableJournal : public RequestJournalTest,
                          public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableJournal, IsAClearErrorAndIsLeftAlone)
{
    const QByteArray lines = linesOf({entry(1), entry(2), entry(3)});
    GetParam().make(path(), lines);
    const QByteArray before = fileBytes(path());
    try {
        RequestJournal journal(path());
        ADD_FAILURE() << "read as a journal";
    } catch (const JournalError& e) {
        const QString message = QString::fromUtf8(e.what());
        EXPECT_TRUE(message.contains(path())) << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromLatin1(GetParam().why))) << message.toStdString();
    }
    EXPECT_EQ(fileBytes(path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableJournal,
    ::testing::Values(UnreadableCase{"aFolderInItsPlace",
                                     [](const QString& path, const QByteArray&) {
                                         QFile::remove(path);
                                         QDir().mkpath(path);
                                     },
                                     "it is a folder"},
                      UnreadableCase{"aDamagedLineBeforeTheLast",
                                     [](const QString& path, const QByteArray& lines) {
                                         QByteArray bad = lines;
                                         bad[bad.indexOf('\n') + 5] = '#';
                                         writeBytes(path, bad);
                                     },
                                     "line 2 is damaged"},
                      UnreadableCase{"aLaterFormatBeforeTheLast",
                                     [](const QString& path, const QByteArray& lines) {
                                         writeBytes(path, QByteArray("r2 A1000001 1 2 3 4 0000\n")
                                                              + lines);
                                     },
                                     "line 1 is damaged"},
                      UnreadableCase{"twoTornLines",
                                     [](const QString& path, const QByteArray& lines) {
                                         writeBytes(path, lines.chopped(3) + "\nr1 A10");
                                     },
                                     "line 3 is damaged"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(RequestJournalTest, AnEntryThatCannotBeWrittenIsAnErrorAndNotKept)
{
    RequestJournal journal(
        dir.filePath(QStringLiteral("gone/") + QLatin1String(kRequestJournalFile)));
    EXPECT_THROW(journal.add(entry(1)), JournalError);
    EXPECT_TRUE(journal.entriesOf(kUnitA).empty());
}

} // namespace
} // namespace store
