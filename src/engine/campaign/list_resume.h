#pragma once

#include "engine/campaign/list_import.h"

#include <cstddef>
#include <optional>
#include <string>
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

// On leaving: the checkpoint the runs wrote stays as it is (a number counts
// as done only once its row is on disk). A resume copy without resume.txt,
// which nothing has run or imported since, gets one at position 0.
void keep_resume_checkpoint();
