#pragma once

#include "engine/line_state.h"

#include <functional>

class SettingsManager;

// What the campaign runner needs of the front end that shows it: the
// window, or the headless command.
class CampaignHost {
public:
    virtual ~CampaignHost() = default;

    // Runs `task` on the front end's own thread, after every task posted
    // before it. Callable from any thread.
    virtual void post(std::function<void()> task) = 0;

    // Shows "{shown} / {real_total}" and the bar; on the front end's thread.
    virtual void show_progress(int shown, int real_total) = 0;

    // The process's one settings store, which the checks take their keyword
    // lists from; null when there is none.
    virtual const SettingsManager* shared_settings() const = 0;

    // Line `line` (the account's index) changed its state. Callable from any
    // thread; a front end that shows it posts to its own thread.
    virtual void show_line_state(int line, const LineState& state)
    {
        (void)line;
        (void)state;
    }
};
