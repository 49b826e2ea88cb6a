#pragma once

#include "engine/campaign/number_column.h"

#include <filesystem>
#include <functional>
#include <optional>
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
        cancelled,     // the operator said no to a question; nothing changed
        needs_column,  // the list does not say which column holds its numbers and nobody was asked: `candidates`
    };
    Outcome outcome = Outcome::unreadable;
    std::vector<std::string> numbers;
    std::string error;   // in Japanese, for the operator
    NumberColumn layout;
    std::vector<ColumnCandidate> candidates;
};

// What the import asks the operator, on the caller's thread.
struct ImportQuestions {
    // The first column holds no telephone numbers: the column to use (from
    // 0), one of `candidates`, or nothing to cancel. Without it the import
    // ends as needs_column.
    std::function<std::optional<int>(const std::vector<ColumnCandidate>& candidates)> which_column;
    // result.csv holds `rows` rows of the last list: true keeps them as
    // result_{stamp}.csv and starts anew, false cancels. Without it they are
    // kept aside without a question.
    std::function<bool(int rows)> replace_results;
};

// The import of a chosen list: reads and checks the file first (UTF-8 or
// CP932, a CSV of text, at least one number in its number column: found by
// its title or its content, asked for, or `column` when given). Only a file that reads as a
// list then keeps a result.csv that holds rows as
// result_{YYYYmmdd_HHMMSS}.csv beside it, resets result.csv, and writes the
// resume copy (UTF-8, without a title line) with its position 0, logging
// what the operator must know. When the copy cannot be written the import
// goes on without one, so this list is not resumed after a restart.
// Handing the numbers to the runner is the caller's.
// The list's bytes and layout are kept for the export with the results
// (list_source.h).
ListImport import_number_list(const std::filesystem::path& file, const LogLine& log,
                              const ImportQuestions& ask = {}, std::optional<int> column = {});

// The resume copy for a recheck: `numbers`, one per line, at position 0.
// Throws std::filesystem::filesystem_error.
void write_recheck_list(const std::vector<std::string>& numbers);
