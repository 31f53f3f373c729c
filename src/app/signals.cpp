/*
 * Carries SIGINT and SIGTERM into the Qt event loop through a non-blocking pipe. The handler
 * writes the signal number as one byte to the write end kept in a global, and a socket notifier on
 * the read end drains it and calls the callback. That global also refuses a second instance while
 * one exists.
 */
#include "app/signals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace app {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

int gWriteEnd = -1;
struct sigaction gPrevious[2];

extern "C" void onSignal(int signalNumber)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe drops the byte: a signal is already waiting to be read.
    [[maybe_unused]] const ssize_t written = ::write(gWriteEnd, &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(Callback callback) : callback_(std::move(callback))
{
    if (gWriteEnd >= 0)
        throw std::logic_error("termination signals are already watched");
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot create the signal pipe");
    // Set before the handlers are installed, so the handler never writes to -1.
    gWriteEnd = pipe_[1];
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readPipe(); });

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &gPrevious[i]);
}

TerminationSignals::~TerminationSignals()
{
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &gPrevious[i], nullptr);
    notifier_.reset();
    // Cleared only after the previous handlers are back, so no handler writes to a closed pipe.
    gWriteEnd = -1;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void TerminationSignals::readPipe()
{
    unsigned char byte = 0;
    // The read end is non-blocking, so the loop ends once the pipe is empty; each queued byte
    // calls the callback once.
    while (::read(pipe_[0], &byte, 1) == 1)
        callback_(byte);
}

} // namespace app
