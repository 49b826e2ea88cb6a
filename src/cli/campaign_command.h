#pragma once

#include "engine/campaign/start_refusal.h"
#include "speech/speech_model.h"

#include <memory>
#include <optional>
#include <string>

class Campaign;
class CliHost;
class Console;
class Session;
class StopSignal;

// `run` and `resume`: a whole calling run from the terminal over the same
// campaign as the window's: import, start-up resume, Start's checks, Stop on
// Ctrl-C, the automatic stop and the end step.
class CampaignCommand {
public:
    CampaignCommand(Console& console, const StopSignal& signals, speech::ModelLoader model_loader);
    ~CampaignCommand();

    // Imports `list` (as typed) and runs it. The exit code.
    int run_list(const std::string& list, const std::optional<std::string>& until);
    // Continues the stored list. The exit code.
    int resume(const std::optional<std::string>& until);

private:
    bool open();
    // Start's checks before a run: the ring timeout, then the end time
    // (`--until` stored as Start stores the field), the calling hours and
    // the speech model. The end time to run with, or nothing when refused.
    std::optional<std::string> checked_end_time(const std::optional<std::string>& until);
    void refuse(StartRefusal refusal);
    int start_run(const std::string& end);
    int stop_lines(int code);

    Console& console;
    const StopSignal& signals;
    speech::ModelLoader model_loader;
    std::unique_ptr<Session> session;
    std::unique_ptr<CliHost> host;
    std::unique_ptr<Campaign> campaign;
};
