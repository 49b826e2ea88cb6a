#pragma once

#include "engine/campaign/start_refusal.h"

#include <memory>
#include <string>

class Console;
class Logger;
class SettingsManager;

// What every command opens in the working directory, as the window's
// start-up does: the settings store and the operation log, whose lines go
// to the console and to logs/.
class Session {
public:
    // Null when either cannot be opened; the reason has been printed.
    static std::unique_ptr<Session> open(Console& console);
    ~Session();

    // A line of the operation log; a file that cannot take it is reported
    // but ends nothing.
    void log(const std::string& message);
    // A refusal or failure, printed as one line "{title}: {text}"; a refused
    // ring timeout also names the file to mend.
    void refuse(const StartRefusal& refusal);

    Console& console;
    std::unique_ptr<SettingsManager> settings;
    std::unique_ptr<Logger> logger;

private:
    explicit Session(Console& console);
};
