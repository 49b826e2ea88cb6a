#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// One row of result.csv as the window's table and the summaries read it.
struct ResultRow {
    std::string datetime;       // 開始日時
    std::string end_datetime;   // 終了日時
    std::string number;
    std::string status;         // the verdict
    std::string sip_code;
    std::string reason;
    std::string voice;          // 音声: what the recording was heard as
    std::string text;           // 認識テキスト: the transcript

    bool operator==(const ResultRow&) const = default;
};

// Reads result.csv as it grows: each read returns the rows written since the
// last one. Only rows ended by their line end count, so a row being written
// is picked up by the next read, never half.
class ResultFileTail {
public:
    explicit ResultFileTail(std::filesystem::path file = "result.csv");

    struct Read {
        bool restarted = false;        // the file was replaced or removed: forget the rows read before
        std::vector<ResultRow> rows;   // new rows, in file order
    };

    // Throws std::system_error when the file exists but cannot be read.
    Read read_new();

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    std::uintmax_t offset_ = 0;
    std::string head_;   // the first bytes read, to notice a file written anew
};

// The rows of result.csv text (a byte-order mark and the title row skipped).
// Throws CsvManager::FormatError.
std::vector<ResultRow> parse_result_rows(std::string_view text);

// All rows of a result file. Throws std::system_error, CsvManager::FormatError.
std::vector<ResultRow> read_result_file(const std::filesystem::path& file);

// The number as part of a recording's file name: separators and characters
// no file system takes become "_".
std::string recording_name_part(const std::string& number);

// The recording a row's check made: recordings/{number}_{unix seconds}[_n].wav
// with the seconds between the row's start and end. Nothing when there is none.
std::optional<std::filesystem::path> find_recording(const ResultRow& row,
                                                    const std::filesystem::path& dir = "recordings");
