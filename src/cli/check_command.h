#pragma once

#include "speech/speech_model.h"

#include <string>
#include <vector>

class Console;
class StopSignal;

// `check`: registers the accounts and checks the given numbers one after
// another on one line, for diagnosing an account or a number. Each result
// is printed as a row of result.csv (after its title row) and appended to
// the file.
class CheckCommand {
public:
    CheckCommand(Console& console, const StopSignal& signals, speech::ModelLoader model_loader);

    // The exit code: 0 when every number gave a result.
    int run(int line, const std::vector<std::string>& numbers);

private:
    Console& console;
    const StopSignal& signals;
    speech::ModelLoader model_loader;
};
