#pragma once

#include <optional>
#include <string>

class Console;
class StopSignal;

// `model status` and `model fetch`: the speech model of the working folder,
// through the same installer as the window's. Exit codes 0 and 1.
class ModelCommand {
public:
    explicit ModelCommand(Console& console);

    int status();
    // `model_id`: a catalog id (default: the default model); `from`: a
    // folder or .zip instead of the hub. A signal cancels it.
    int fetch(const std::optional<std::string>& model_id, const std::optional<std::string>& from,
              StopSignal& signals);

private:
    Console& console_;
};
