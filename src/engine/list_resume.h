#pragma once

#include "engine/list_import.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A list resumed from the resume copy: what to hand the runner and what the
// progress display shows, counting within the whole copy.
struct ResumedList {
    std::vector<std::string> numbers;   // the entries still to do; empty when the list was finished
    std::size_t shown = 0;              // entries done
    std::size_t total = 0;              // entries of the copy
    std::size_t first_entry = 0;        // the entry `numbers` starts at
    std::vector<std::size_t> done;      // entries beyond it done by a run that was killed
};

// The start-up resume shared by both front ends: reads resume.txt and the
// copy it names and logs the resume line and "待機中". Nothing when there is
// nothing to resume, or when the files cannot be used (then logged as a
// notice, and start-up goes on).
std::optional<ResumedList> resume_stored_list(const LogLine& log);

// Stores the position that a progress text "{shown} / {total}" stands for
// (the digits before the first "/", trimmed; 0 for anything else) in
// resume.txt when a resume copy exists, as a front end does on leaving; a
// failure is only traced.
void store_progress_position(std::string_view progress_text);
