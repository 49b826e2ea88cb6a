#pragma once

// Ctrl-C (SIGINT) and SIGTERM while a command runs: the first asks for Stop,
// the second for the end now (the calls in progress are cut, and their
// numbers checked again next time), both carried out by the main thread at
// its next look; a third ends the process at once. One object per process.
class StopSignal {
public:
    StopSignal();    // installs the handlers
    ~StopSignal();   // restores the default actions
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // The first signal that came, 0 while none did.
    int requested() const;
    // Whether a second signal came.
    bool stop_now() const;
    // The exit code for a command ended by signals: 128 + the number of the
    // last one that counted (the second, once it came).
    int exit_code() const;
};
