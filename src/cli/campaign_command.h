#pragma once

#include "speech/speech_model.h"

#include <memory>
#include <optional>
#include <string>

class CallManager;
class CliHost;
class Console;
class Session;
class StopSignal;

// `run` and `resume`: a whole calling run from the terminal, with the
// window's import, start-up resume, Start checks, Stop, automatic stop and
// end step, and the resume position stored on leaving as the window's close
// stores it.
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
    std::string end_time(const std::optional<std::string>& until) const;
    bool refused(const std::string& end);
    int refuse_empty_list();
    int start_run(const std::string& end);
    void stop_calling();
    void end_run();
    void leave();

    Console& console;
    const StopSignal& signals;
    speech::ModelLoader model_loader;
    std::unique_ptr<Session> session;
    std::unique_ptr<CliHost> host;
    std::unique_ptr<CallManager> runner;
    bool run_active = false;
    bool stop_requested = false;
    bool run_failed = false;
};
