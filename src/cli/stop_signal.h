#pragma once

// Ctrl-C (SIGINT) and SIGTERM while a command runs: the first asks for Stop,
// which the main thread carries out at its next look; the second ends the
// process at once. Rows and log lines leave in single write calls, so that
// end tears none. One object per process.
class StopSignal {
public:
    StopSignal();    // installs the handlers
    ~StopSignal();   // restores the default actions
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // The first signal that came, 0 while none did.
    int requested() const;
    // The exit code for a command ended by that signal (128 + its number).
    int exit_code() const;
};
