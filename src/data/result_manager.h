#pragma once

#include "data/check_result.h"
#include "data/result_rows.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

// Writes result.csv in the working directory: UTF-8 with a byte-order mark,
// CR LF rows, a title row and then one row per checked number. One object
// per process; every worker appends through it.
class ResultManager {
public:
    const std::filesystem::path filename{"result.csv"};

    // Prepares the file for a calling run: a non-empty file is kept for the
    // new rows to follow; a missing or empty one gets the mark and the title
    // row. The unfinished last row a killed run may leave is cut away.
    // Throws std::filesystem::filesystem_error.
    void create();

    // Appends one row under the append lock; callable from any thread.
    // Returns the row as a reader of the file gets it back. Throws
    // std::system_error naming the file; the file then holds no part of the
    // row.
    ResultRow add(const CheckResult& result);

    // The 12 column titles as a row, ending in CR LF.
    static std::string title_row();

    // One result as a row of the file, ending in CR LF.
    static std::string render_row(const CheckResult& result);

    // One field as the file holds it: quoted when it holds a comma, a double
    // quote, CR or LF; a text that a spreadsheet would run as a formula gets
    // a leading apostrophe.
    static std::string field_text(std::string_view value);

private:
    void cut_torn_last_row();

    std::mutex append_lock;
};
