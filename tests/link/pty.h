/*
 * Holds a pseudo-terminal master and the path of its slave side, which code under test opens as a
 * serial device. The test reads and writes the master as the far end. ok() is false if any setup
 * step failed.
 */
#pragma once
// A pseudo-terminal pair whose master side the test holds (silent unless written to).

#include <QString>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace linktest {

class PtyPair {
  public:
    PtyPair()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0)
            slave_ = QString::fromLocal8Bit(ptsname(master_));
    }
    ~PtyPair() { closeMaster(); }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return !slave_.isEmpty(); }
    const QString& slavePath() const { return slave_; }
    int master() const { return master_; }
    void closeMaster()
    {
        if (master_ >= 0)
            ::close(master_);
        // Setting -1 after closing lets the destructor call this again without closing twice.
        master_ = -1;
    }

  private:
    int master_ = -1;
    QString slave_;
};

} // namespace linktest
