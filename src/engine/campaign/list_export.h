#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

// Why the list could not be written with its results, in Japanese.
struct ListExportError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The last imported list as the operator keeps it, every column and row in
// its order and in its own encoding (UTF-8 or CP932, a byte-order mark kept),
// with 判定, 理由 and 日時 appended from each number's latest row of
// `result_file`: empty for a number not yet checked. With `verdicts`, only
// the rows whose latest verdict is one of them (and the title row). Written
// to `out` whole or not at all. The count of rows written below the title.
// Throws ListExportError, whatever failed.
int export_list_with_results_file(const std::filesystem::path& out, const std::vector<std::string>& verdicts = {},
                             const std::filesystem::path& result_file = "result.csv");
