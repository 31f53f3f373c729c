#pragma once
// One running copy of the server per data folder.

#include <QLockFile>
#include <QString>
#include <memory>

namespace app {

struct InstanceLock {
    enum class State {
        Taken,          // this copy holds the folder
        AlreadyRunning, // a live copy of this program holds it
        Failed,         // something is in the way; problem names the file
    };
    State state = State::Failed;
    std::unique_ptr<QLockFile> lock; // only when Taken
    QString problem;
};

// Takes the lock file of the data folder. A lock file that no live process holds
// (left by a crash, emptied or garbled) is stale and taken over.
[[nodiscard]] InstanceLock lockDataFolder(const QString& dataDir);

} // namespace app
