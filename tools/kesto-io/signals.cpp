// The signals that end a check or a watch, taken only where the command waits.
#include "kesto-io.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

namespace
{

sigset_t held()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

kesto_io_signal_hold::kesto_io_signal_hold()
{
    sigset_t set = held();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

kesto_io_signal_hold::~kesto_io_signal_hold()
{
    sigset_t set = held();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

int kesto_io_wait(std::chrono::steady_clock::time_point deadline)
{
    sigset_t set = held();
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() < 0)
            left = {};
        timespec wait{time_t(left.count() / 1000000000), long(left.count() % 1000000000)};
        int signal = sigtimedwait(&set, nullptr, &wait);
        if (signal > 0)
            return signal;
        if (errno == EAGAIN)
            return 0;
        // EINTR: another signal's handler ran; wait out the rest.
    }
}

void kesto_io_die_of(int signal)
{
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(signal);
    std::_Exit(128 + signal); // only if the default action did not end the process
}
