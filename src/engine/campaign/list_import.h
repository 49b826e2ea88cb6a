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
        unreadable,    // the file does not read as a list, or holds no number; nothing changed; `error` says why
        result_kept,   // result.csv could not be set aside; nothing changed; `error` says why
        loaded,        // `numbers` is the new list
    };
    Outcome outcome = Outcome::unreadable;
    std::vector<std::string> numbers;
    std::string error;   // in Japanese, for the operator
};

// The import of a chosen list: reads and checks the file first (UTF-8 or
// CP932, a CSV of text, at least one number). Only a file that reads as a
// list then keeps a result.csv that holds rows as
// result_{YYYYmmdd_HHMMSS}.csv beside it, resets result.csv, and writes the
// resume copy (UTF-8, without a title line) with its position 0, logging
// what the operator must know. When the copy cannot be written the import
// goes on without one, so this list is not resumed after a restart.
// Handing the numbers to the runner is the caller's.
ListImport import_number_list(const std::filesystem::path& file, const LogLine& log);
