#pragma once

#include <string>

// Why a calling run may not start: the title and text of the box the window
// shows (the headless command prints them).
struct StartRefusal {
    std::string title;
    std::string text;
};
