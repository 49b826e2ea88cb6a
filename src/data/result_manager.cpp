#include "data/result_manager.h"

#include "data/csv_manager.h"
#include "data/result_columns.h"
#include "data/utf8_text.h"
#include "platform/atomic_file.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr std::string_view row_end = "\r\n";

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool truncate_to(std::FILE* file, long size)
{
#ifdef _WIN32
    return _chsize_s(_fileno(file), size) == 0;
#else
    return ::ftruncate(fileno(file), size) == 0;
#endif
}

// Whether a row appended after the file's `size` bytes starts a line of its
// own. A file that lost its last line end (an editor, a full disk) would
// otherwise glue the new row onto its last one.
bool ends_a_line(std::FILE* file, long size)
{
    if (size == static_cast<long>(utf8_bom.size())) {
        char head[3];
        if (std::fseek(file, 0, SEEK_SET) == 0 && std::fread(head, 1, 3, file) == 3 &&
            std::string_view(head, 3) == utf8_bom)
            return true;
    }
    if (std::fseek(file, size - 1, SEEK_SET) != 0)
        return true; // cannot tell; append as usual
    int last = std::fgetc(file);
    return last == EOF || last == '\n' || last == '\r';
}

// Whether `tail`, the end of the file after its last whole row, is the
// start of a row of ours that a killed program left unfinished: the kernel
// may stop a write at a page boundary when the process is killed. Our rows
// begin with the start time; anything else is someone's own text and stays.
bool is_torn_row(std::string_view tail)
{
    const std::string_view first = tail.substr(0, tail.find(','));
    if (first.empty() || first.size() > 19 || first.front() < '0' || first.front() > '9' ||
        first.find_first_not_of("0123456789-: ") != std::string_view::npos)
        return false;
    try {
        const auto rows = CsvManager::parse_rows(tail);
        return rows.size() != 1 || rows.front().size() < kResultColumns;
    } catch (const CsvManager::FormatError&) {
        return true;    // a quoted field never closed
    }
}

using Fields = std::array<std::string, kResultColumns>;

std::string join_row(const Fields& fields)
{
    std::string row;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i)
            row += ',';
        row += ResultManager::field_text(fields[i]);
    }
    row += row_end;
    return row;
}

// "-1", "+81312345678", "0.35", "*67#": a number, which a spreadsheet takes as one.
bool plain_number(std::string_view value)
{
    std::size_t i = value.starts_with('+') || value.starts_with('-') ? 1 : 0;
    const bool dialled = value.starts_with('+');
    const std::size_t digits_from = i;
    bool point = false;
    for (; i < value.size(); ++i) {
        const char c = value[i];
        if (c >= '0' && c <= '9')
            continue;
        if (c == '.' && !point && i > digits_from && i + 1 < value.size()) {
            point = true;
            continue;
        }
        if (dialled && (c == '*' || c == '#'))
            continue;
        return false;
    }
    return i > digits_from;
}

// OWASP's list of what starts a formula in a spreadsheet cell.
bool starts_a_formula(std::string_view value)
{
    if (value.empty())
        return false;
    switch (value.front()) {
    case '=':
    case '@':
    case '\t':
    case '\r':
        return true;
    case '+':
    case '-':
        return !plain_number(value);
    default:
        return false;
    }
}

} // namespace

std::string ResultManager::field_text(std::string_view value)
{
    std::string text;
    // What a spreadsheet would run as a formula gets an apostrophe; numbers
    // ("+81...", "-1", "0.35") stay as they are.
    if (starts_a_formula(value))
        text += '\'';
    text += value;
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string ResultManager::title_row()
{
    Fields titles;
    for (std::size_t i = 0; i < kResultColumns; ++i)
        titles[i] = kResultTitles[i];
    return join_row(titles);
}

std::string ResultManager::render_row(const CheckResult& result)
{
    Fields fields;
    auto set = [&](ResultColumn column, std::string value) { fields[column_index(column)] = std::move(value); };
    set(ResultColumn::start, result.datetime);
    set(ResultColumn::end, result.end_datetime);
    set(ResultColumn::number, result.number);
    set(ResultColumn::status, result.status);
    set(ResultColumn::extension, result.extension);
    set(ResultColumn::sip, sip_code_text(result.sip_code));
    set(ResultColumn::sip_times, result.sip_times ? sip_times_text(*result.sip_times) : std::string());
    set(ResultColumn::disconnect, result.disconnect.value_or(""));
    set(ResultColumn::reason, result.reason);
    set(ResultColumn::voice, result.voice.value_or(""));
    set(ResultColumn::duration, real_text(result.duration));
    set(ResultColumn::text, result.text.value_or(""));
    return join_row(fields);
}

void ResultManager::create()
{
    std::error_code ec;
    auto size = fs::file_size(filename, ec);
    if (!ec && size > 0) {
        std::cout << "[ResultManager] ➔ 前回の結果ファイルを引き継ぎ、お尻へ追記（アペンド）します。" << std::endl;
        cut_torn_last_row();
        return;
    }
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw fs::filesystem_error("cannot prepare the result file", filename, ec);
    write_file_atomically(filename, std::string(utf8_bom) + title_row());
}

void ResultManager::cut_torn_last_row()
{
    std::ifstream in(filename, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        throw fs::filesystem_error("cannot read the result file", filename,
                                   std::make_error_code(std::errc::io_error));
    in.close();
    const std::size_t start = std::string_view(text).starts_with(utf8_bom) ? utf8_bom.size() : 0;
    const std::size_t whole = start + CsvManager::whole_rows_end(std::string_view(text).substr(start));
    if (whole == text.size() || !is_torn_row(std::string_view(text).substr(whole)))
        return;
    // The number of that row was not marked done, so the run checks it again.
    fs::resize_file(filename, whole);
    std::cout << "[ResultManager] ➔ 書き込み途中で途切れた最後の行（" << text.substr(whole, text.find(',', whole) - whole)
              << "）を取り除きました。" << std::endl;
}

ResultRow ResultManager::add(const CheckResult& result)
{
    const std::string row = render_row(result);
    const std::string name = filename.string();
    auto fail = [&name](int err, const char* what) {
        throw std::system_error(err ? err : EIO, std::generic_category(), what + name);
    };

    std::lock_guard lock(append_lock);
    File file(std::fopen(name.c_str(), "a+b"));
    if (!file)
        fail(errno, "cannot open ");
    // Unbuffered, so the whole row leaves in one write call and a killed
    // process leaves no half row behind.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        fail(errno, "cannot append to ");
    long size = std::ftell(file.get());
    if (size < 0)
        fail(errno, "cannot append to ");

    std::string bytes;
    if (size == 0)
        bytes = utf8_bom; // started anew (deleted during the run): the mark, but no title row
    else if (!ends_a_line(file.get(), size))
        bytes = row_end;
    bytes += row;

    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        fail(errno, "cannot append to ");
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        int err = errno;
        // A full disk may take part of the row; take it back so the next
        // row starts on a line of its own.
        truncate_to(file.get(), size);
        fail(err, "cannot append to ");
    }
    if (std::fclose(file.release()) != 0)
        fail(errno, "cannot close ");
    // Parsed from the bytes written, so whoever shows it shows the file.
    const std::vector<ResultRow> written = parse_result_rows(row);
    return written.empty() ? ResultRow{} : written.front();
}
