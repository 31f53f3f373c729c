#pragma once
// The journal of requests carried out on a unit whose completion is not stored yet.
// A code sent to a unit cannot be taken back: once the unit has answered, the
// answer is made durable here before the transaction that completes the request,
// and dropped once that transaction has committed. An entry left behind (the
// database went away, the process died) is completed from here at the unit's next
// visit instead of sending the code again.
//
// A text file in the data folder, one line per entry:
//   r1 <serial> <request id> <change id> <reply> <time ms> <checksum>
// fields apart by one space, the serial percent-encoded, the checksum the CRC-16
// (ISO 3309) of the line before it in four hexadecimal digits. An entry is appended
// and flushed to the disk (the folder too when the file is new); a removal rewrites
// the file beside it and renames it into place, or removes the file when it empties.
// A crash during an append leaves at most a torn last line: it is dropped with a
// warning in the log. Any other line that does not read is a damaged journal.

#include "store/database.h"

#include <QString>
#include <cstdint>
#include <mutex>
#include <vector>

namespace store {

inline constexpr char kRequestJournalFile[] = "requests.journal";

// The journal cannot be read or written; the message names the file.
class JournalError : public StoreError {
  public:
    using StoreError::StoreError;
};

// An exchange carried out whose completion is not stored yet.
struct JournalEntry {
    QString serial;             // the unit's
    std::int64_t requestId = 0; // TrmReq_Id
    std::int64_t change = 0;    // its change in the history
    int reply = 0;              // the TrmReq_Requestreply the unit's answer makes
    std::int64_t atUtcMs = 0;   // when the unit answered

    bool operator==(const JournalEntry&) const = default;
};

// Safe to share between the threads of the serial lines.
class RequestJournal {
  public:
    // Reads the file at `path` (none: an empty journal) and drops a torn last line
    // from it. Throws JournalError when the file cannot be read or a line before
    // the last is damaged.
    explicit RequestJournal(QString path);
    RequestJournal(const RequestJournal&) = delete;
    RequestJournal& operator=(const RequestJournal&) = delete;

    [[nodiscard]] const QString& path() const { return path_; }

    // On the disk when it returns; throws JournalError (nothing kept) when it is not.
    void add(const JournalEntry& entry);
    // Drops the entry of request `requestId`; throws JournalError when the file
    // cannot be rewritten (the entry is then kept).
    void remove(std::int64_t requestId);
    // The entries of one unit, oldest first.
    [[nodiscard]] std::vector<JournalEntry> entriesOf(const QString& serial) const;

  private:
    void rewrite(const std::vector<JournalEntry>& entries);

    QString path_;
    mutable std::mutex mutex_;
    std::vector<JournalEntry> entries_;
};

} // namespace store
