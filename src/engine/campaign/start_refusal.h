#pragma once

#include <string>

// Why a calling run may not start: the title and text of the box the window
// shows (the headless command prints them), and the field the operator must
// correct, if any.
struct StartRefusal {
    enum class Field { none, ring_timeout, end_time };
    std::string title;
    std::string text;
    Field field = Field::none;
};
