#pragma once
// SIGINT and SIGTERM turned into a Qt notification: the handler only writes the
// signal number into a pipe, the event loop reads it and calls the callback, so
// that nothing but an async-signal-safe write runs inside the handler.

#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace app {

class TerminationSignals {
  public:
    using Callback = std::function<void(int signalNumber)>;

    // Installs the handlers; one instance at a time. The previous handlers come
    // back when it is destroyed.
    explicit TerminationSignals(Callback callback);
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;
    ~TerminationSignals();

  private:
    void readPipe();

    Callback callback_;
    int pipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace app
