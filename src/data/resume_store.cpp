#include "data/resume_store.h"

#include "data/utf8_text.h"
#include "platform/atomic_file.h"

#include <cstdint>
#include <limits>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// resume.txt holds one short line; anything far longer was not written by
// us and is not worth reading into memory.
constexpr std::uintmax_t max_state_bytes = 4096;

// At most `count` characters of `text`, for quoting hand-made content in a
// message without flooding the log.
std::string excerpt(std::string_view text, std::size_t count = 32)
{
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < text.size(); ++n)
        next_code_point(text, pos);
    std::string shown(text.substr(0, pos));
    return pos < text.size() ? shown + "…" : shown;
}

std::size_t parse_position(std::string_view text)
{
    const std::string where = resume_state_path().string() + " の進捗位置「" + excerpt(text) + "」";
    std::string_view digits = text;
    bool negative = digits.starts_with('-');
    if (negative)
        digits.remove_prefix(1);
    bool all_digits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    if (!all_digits)
        throw ResumeStateError(where + "は整数ではありません");
    // Only a hand-edited file holds one: it counts as the list's start.
    if (negative)
        return 0;

    // A count beyond any list only says the list is finished.
    constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
    std::size_t value = 0;
    for (char c : digits) {
        std::size_t digit = static_cast<std::size_t>(c - '0');
        if (value > (most - digit) / 10)
            return most;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

const fs::path& resume_state_path()
{
    static const fs::path path = "resume.txt";
    return path;
}

const fs::path& resume_copy_path()
{
    static const fs::path path = "resume_backup.csv";
    return path;
}

std::string read_list_lines(const fs::path& file)
{
    return with_lf_line_ends(read_text_file(file).text);
}

std::string with_lf_line_ends(std::string_view text)
{
    std::string lines;
    lines.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            lines += text[i];
            continue;
        }
        lines += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
    }
    return lines;
}

std::string_view first_line(std::string_view lines)
{
    return lines.substr(0, lines.find('\n'));
}

std::string_view without_first_line(std::string_view lines)
{
    std::size_t end = lines.find('\n');
    return end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
}

void write_resume_copy(std::string_view lines)
{
    // The done entries named entries of the list before.
    std::error_code ec;
    if (!fs::remove(resume_done_path(), ec) && ec)
        throw fs::filesystem_error("cannot remove the done entries of the list before", resume_done_path(), ec);
    write_file_atomically(resume_copy_path(), std::string(lines));
}

std::optional<std::size_t> count_resume_copy_lines()
{
    std::string text;
    try {
        text = read_utf8_file(resume_copy_path());
    } catch (const std::system_error&) {
        return std::nullopt; // missing or unreadable: the caller's own total stands
    } catch (const Utf8Error&) {
        return std::nullopt;
    }
    std::size_t count = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        if (!trim_unicode_space(std::string_view(text).substr(start, end - start)).empty())
            ++count;
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return count;
}

bool store_resume_position(std::size_t position)
{
    std::error_code ec;
    if (!fs::exists(resume_copy_path(), ec))
        return false;
    write_file_atomically(resume_state_path(), resume_copy_path().string() + "," + std::to_string(position));
    return true;
}

const fs::path& resume_done_path()
{
    static const fs::path path = "resume_done.txt";
    return path;
}

bool store_run_checkpoint(std::size_t position, const std::vector<std::size_t>& done_beyond)
{
    std::error_code ec;
    if (!fs::exists(resume_copy_path(), ec))
        return false;
    // The done entries first: with the older position they only name entries
    // that are done, whichever of the two writes a crash comes between.
    std::string done;
    for (std::size_t entry : done_beyond)
        done += std::to_string(entry) + "\n";
    write_file_atomically(resume_done_path(), done);
    write_file_atomically(resume_state_path(), resume_copy_path().string() + "," + std::to_string(position));
    return true;
}

std::vector<std::size_t> read_resume_done()
{
    std::vector<std::size_t> entries;
    std::error_code ec;
    if (!fs::exists(resume_done_path(), ec))
        return entries;
    std::string text;
    try {
        text = read_utf8_file(resume_done_path());
    } catch (const std::system_error&) {
        return entries;   // unreadable: every entry from the position on is done again
    } catch (const Utf8Error&) {
        return entries;
    }
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line = trim_unicode_space(std::string_view(text).substr(start, end - start));
        if (!line.empty() && line.size() < 19 && line.find_first_not_of("0123456789") == std::string_view::npos)
            entries.push_back(std::stoull(std::string(line)));
        start = end + 1;
    }
    return entries;
}

std::optional<ResumeState> read_resume_state()
{
    std::error_code ec;
    if (!fs::exists(resume_state_path(), ec) || !fs::exists(resume_copy_path(), ec))
        return std::nullopt;
    auto size = fs::file_size(resume_state_path(), ec);
    if (!ec && size > max_state_bytes)
        throw ResumeStateError(resume_state_path().string() + " が " + std::to_string(size) +
                               " バイトあります（短い1行のはずです）");

    // A mark from an editor is dropped with the rest of the reading.
    std::string text = read_utf8_file(resume_state_path());
    std::string_view trimmed = trim_unicode_space(text);
    std::size_t comma = trimmed.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    ResumeState state;
    state.list_file = trim_unicode_space(trimmed.substr(0, comma));
    state.position = parse_position(trim_unicode_space(trimmed.substr(comma + 1)));
    return state;
}
