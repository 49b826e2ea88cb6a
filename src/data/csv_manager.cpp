#include "data/csv_manager.h"

#include "data/utf8_text.h"

std::vector<std::string> CsvManager::load(const std::filesystem::path& filename) const
{
    std::string text;
    try {
        text = read_text_file(filename).text;
    } catch (const Utf8Error& e) {
        // The same exception type is thrown again with the file name in front, so a caller's
        // handlers still tell the two failures apart.
        throw Utf8Error(filename.string() + ": " + e.what());
    }
    try {
        return numbers_in(text);
    } catch (const FormatError& e) {
        throw FormatError(filename.string() + ": " + e.what());
    }
}

std::vector<std::string> CsvManager::numbers_in(std::string_view text)
{
    std::vector<std::string> numbers;
    for (const auto& row : parse_rows(text)) {
        // A blank line has no front() to read.
        if (row.empty())
            continue;
        std::string_view number = trim_unicode_space(row.front());
        if (!number.empty())
            numbers.emplace_back(number);
    }
    return numbers;
}

std::vector<std::vector<std::string>> CsvManager::parse_rows(std::string_view text)
{
    // start_record differs from start_field in that a line end there means a blank line, not an
    // empty last field. quote_in_quoted is the wait after a quote inside a quoted field, when the
    // next character decides whether it closed the field.
    enum class State { start_record, start_field, in_field, in_quoted, quote_in_quoted };

    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    State state = State::start_record;
    std::size_t line = 1;
    std::size_t quote_line = 0;

    auto end_field = [&] {
        row.push_back(std::move(field));
        // A moved-from string holds an unspecified value, so it is emptied before the next field.
        field.clear();
    };
    auto end_record = [&] {
        rows.push_back(std::move(row));
        row.clear();
        state = State::start_record;
    };

    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool line_end = c == '\r' || c == '\n';
        // CR LF is one line end, inside a quoted field as well.
        std::size_t width = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;

        switch (state) {
        case State::start_record:
            if (line_end) {
                rows.emplace_back();
                break;
            }
            state = State::start_field;
            [[fallthrough]];
        case State::start_field:
            if (c == '"') {
                state = State::in_quoted;
                quote_line = line;
            } else if (c == ',') {
                // The state is start_field here, also after falling through, so ",,5" gives two
                // empty fields and then "5".
                end_field();
            } else if (line_end) {
                end_field();
                end_record();
            } else {
                field += c;
                state = State::in_field;
            }
            break;
        case State::in_field:
            if (c == ',') {
                end_field();
                state = State::start_field;
            } else if (line_end) {
                end_field();
                end_record();
            } else {
                field += c; // a quote inside an unquoted field is an ordinary character
            }
            break;
        case State::in_quoted:
            // Commas and line ends are plain content here; width copies both bytes of a CR LF.
            if (c == '"')
                state = State::quote_in_quoted;
            else
                field += text.substr(i, width);
            break;
        case State::quote_in_quoted:
            // A doubled quote stands for one: "a""b" in quotes reads as a"b.
            if (c == '"') {
                field += '"';
                state = State::in_quoted;
            } else if (c == ',') {
                end_field();
                state = State::start_field;
            } else if (line_end) {
                end_field();
                end_record();
            } else {
                field += c; // "ab"c reads as abc, as spreadsheet programs do
                state = State::in_field;
            }
            break;
        }
        // Counts line ends inside quoted fields too, so quote_line matches what an editor shows.
        if (line_end)
            ++line;
        // Steps over the LF of a CR LF pair, which would otherwise count as a second, blank line.
        i += width - 1;
    }

    switch (state) {
    case State::start_record:
        break;
    case State::in_quoted:
        // Reading on would swallow every later row into this one field and
        // quietly lose those numbers.
        throw FormatError(std::to_string(quote_line) + "行目で始まる「\"」の項目が閉じられていません");
    // The last row may lack a line end: "1,2" still gives two fields, and "1," gives "1" and an
    // empty one.
    default:
        end_field();
        end_record();
        break;
    }
    return rows;
}

std::vector<CsvManager::RawRow> CsvManager::raw_rows(std::string_view bytes)
{
    std::vector<RawRow> rows;
    bool quoted = false;
    bool field_start = true;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < bytes.size() && bytes[i + 1] == '"')
                    ++i;
                else
                    quoted = false;
            }
            continue;
        }
        if (c == '\r' || c == '\n') {
            const std::size_t width = c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n' ? 2 : 1;
            rows.push_back({bytes.substr(start, i - start), bytes.substr(i, width)});
            i += width - 1;
            start = i + 1;
            field_start = true;
        } else if (c == '"' && field_start) {
            quoted = true;
            field_start = false;
        } else {
            field_start = c == ',';
        }
    }
    if (start < bytes.size())
        rows.push_back({bytes.substr(start), {}});
    return rows;
}

std::size_t CsvManager::whole_rows_end(std::string_view text)
{
    const std::vector<RawRow> rows = raw_rows(text);
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        if (!row->line_end.empty())
            return static_cast<std::size_t>(row->line_end.data() - text.data()) + row->line_end.size();
    }
    return 0;
}

bool CsvManager::is_title_line(std::string_view line)
{
    if (trim_unicode_space(line).empty())
        return false;
    for (std::size_t pos = 0; pos < line.size();) {
        // Decodes whole characters and moves pos on, so wide spaces are recognised as space.
        // "03-1234" runs to the end and is no title; "TEL" is one at its first letter.
        char32_t c = next_code_point(line, pos);
        bool number_character = (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '(' || c == ')' ||
                                c == ',' || is_unicode_space(c);
        if (!number_character)
            return true;
    }
    return false;
}
