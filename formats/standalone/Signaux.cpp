#include "Signaux.h"

#include <atomic>
#include <csignal>

namespace velouta::autonome
{

namespace
{
    constexpr int signauxArret[] = {SIGTERM, SIGHUP};

    // A handler may only do what is async-signal-safe: it raises this flag, which the message
    // thread polls. A later signal finds it raised and changes nothing, so a logout's burst
    // (SIGTERM, then SIGHUP) still gets the one orderly quit already under way.
    std::atomic<bool> demande {false};
    static_assert (std::atomic<bool>::is_always_lock_free);

    extern "C" void surSignal (int)
    {
        demande.store (true);
    }

    // How often the flag is looked at: a quit starts within this.
    constexpr int periodeMs = 100;
} // namespace

ArretSurSignal::ArretSurSignal (std::function<void()> q)
    : quitter (std::move (q))
{
    for (const int numero : signauxArret)
    {
        struct sigaction ancienne
        {
        };
        if (sigaction (numero, nullptr, &ancienne) != 0 || ancienne.sa_handler == SIG_IGN)
            continue;
        struct sigaction action
        {
        };
        action.sa_handler = surSignal;
        sigemptyset (&action.sa_mask);
        // The message loop's waits (the display's socket, the timers) carry on after the signal.
        action.sa_flags = SA_RESTART;
        sigaction (numero, &action, nullptr);
    }
    startTimer (periodeMs);
}

// The handlers stay: a signal during the rest of the shutdown only raises the flag again, and
// the shutdown goes on.
ArretSurSignal::~ArretSurSignal()
{
    stopTimer();
}

void ArretSurSignal::timerCallback()
{
    if (!demande.load())
        return;
    stopTimer();
    quitter();
}

} // namespace velouta::autonome
