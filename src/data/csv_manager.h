#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Reads the telephone numbers of a number list: the first column of a CSV
// file. Keeps no state; one object serves every read.
class CsvManager {
public:
    // CSV text that cannot be read as rows.
    struct FormatError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    // The trimmed, non-empty first fields of the file's rows, in order. A
    // title line comes back as the first entry. The file is UTF-8 or CP932
    // (read_text_file). Throws std::system_error (cannot open or read),
    // Utf8Error or FormatError; never a partial list.
    std::vector<std::string> load(const std::filesystem::path& filename) const;

    // The same for text already read (UTF-8, without a byte-order mark).
    static std::vector<std::string> numbers_in(std::string_view text);

    // The rows of CSV text and their fields. Rows end in CR LF, LF or CR;
    // a blank line is a row without fields. Throws FormatError.
    static std::vector<std::vector<std::string>> parse_rows(std::string_view text);

    // One row of CSV bytes as they stand.
    struct RawRow {
        std::string_view text;      // without its line end
        std::string_view line_end;  // "" for a last row without one
    };

    // The rows of `bytes`, split where parse_rows ends a row (a line end
    // inside a quoted field ends no row). The delimiters are ASCII, which no
    // CP932 character holds as one of its bytes, so this holds for CP932 as
    // for UTF-8.
    static std::vector<RawRow> raw_rows(std::string_view bytes);

    // How many bytes of `text` are rows ended by their line end.
    static std::size_t whole_rows_end(std::string_view text);

    // Whether the first line of a chosen list names its columns rather than
    // holding a number: it is not blank and holds a character other than
    // digits 0-9, "-", "+", "(", ")", "," and white space.
    static bool is_title_line(std::string_view line);
};
