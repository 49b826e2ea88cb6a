#include "cli/stop_signal.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace {

// A signal handler reaches nothing but what lives at namespace scope; all
// are lock-free atomics, which a handler may touch.
std::atomic<int> first_signal{0};
std::atomic<int> second_signal{0};
std::atomic<int> signals_seen{0};

extern "C" void on_stop_signal(int signal)
{
    const int seen = signals_seen.fetch_add(1);
    if (seen >= 2)
        std::_Exit(128 + signal);
    (seen == 0 ? first_signal : second_signal).store(signal);
#ifdef _WIN32
    // Windows puts the default action back before calling the handler.
    std::signal(signal, on_stop_signal);
#endif
}

} // namespace

StopSignal::StopSignal()
{
    static_assert(std::atomic<int>::is_always_lock_free);
    std::signal(SIGINT, on_stop_signal);
    std::signal(SIGTERM, on_stop_signal);
#ifdef SIGPIPE
    // A reader that goes away (`| head`) must not end a run half-way: the
    // rows are in result.csv all the same.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

StopSignal::~StopSignal()
{
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

int StopSignal::requested() const
{
    return first_signal.load();
}

bool StopSignal::stop_now() const
{
    return second_signal.load() != 0;
}

int StopSignal::exit_code() const
{
    return 128 + (stop_now() ? second_signal.load() : requested());
}
