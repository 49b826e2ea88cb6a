#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// An operation log line, written by the front end's own logging.
using LogLine = std::function<void(const std::string& message)>;

// What importing a number list gave.
struct ListImport {
    enum class Outcome {
        result_kept,   // result.csv could be neither deleted nor emptied: nothing changed
        unreadable,    // the list could not be read; `error` says why
        loaded,        // `numbers` is the new list
    };
    Outcome outcome = Outcome::result_kept;
    std::vector<std::string> numbers;
    std::string error;
};

// The import of a chosen list, shared by both front ends: resets
// result.csv, writes the resume copy without a title line and reads the
// numbers, logging what the operator must know. From `unreadable` on, the
// previous list counts as replaced; handing the numbers to the runner is
// the caller's.
ListImport import_number_list(const std::filesystem::path& file, const LogLine& log);
