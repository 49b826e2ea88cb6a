#include "data/result_rows.h"

#include "data/csv_manager.h"
#include "data/result_columns.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::uintmax_t kHeadBytes = 512;

ResultRow row_of(const std::vector<std::string>& fields)
{
    auto at = [&](ResultColumn column) {
        const std::size_t i = column_index(column);
        return i < fields.size() ? fields[i] : std::string();
    };
    return {at(ResultColumn::start),  at(ResultColumn::end),    at(ResultColumn::number),
            at(ResultColumn::status), at(ResultColumn::sip),    at(ResultColumn::reason),
            at(ResultColumn::voice),  at(ResultColumn::text)};
}

std::string read_range(const fs::path& file, std::uintmax_t from, std::uintmax_t to)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::system_error(errno ? errno : EIO, std::generic_category(), "cannot open " + file.string());
    in.seekg(static_cast<std::streamoff>(from));
    std::string text(static_cast<std::size_t>(to - from), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // The file may have shrunk since its size was taken; keep the bytes really read, not the zero
    // padding.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// "%Y-%m-%d %H:%M:%S" as local time, in seconds since the epoch.
std::optional<std::time_t> local_seconds(const std::string& text)
{
    std::tm tm{};
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec) != 6)
        return std::nullopt;
    // tm counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // Lets mktime work out whether daylight saving time applied at that moment.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1))
        return std::nullopt;
    return t;
}

} // namespace

std::string recording_name_part(const std::string& number)
{
    std::string out = number;
    for (char& c : out) {
        // Where char is signed, the bytes of UTF-8 characters are negative and would pass for
        // control characters.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos)
            c = '_';
    }
    if (out == "." || out == "..")
        out = "_";
    return out;
}

std::vector<ResultRow> parse_result_rows(std::string_view text)
{
    if (text.starts_with(kBom))
        text.remove_prefix(kBom.size());
    std::vector<ResultRow> rows;
    for (const auto& fields : CsvManager::parse_rows(text)) {
        // A row must reach the verdict column, so at least four fields; a title row is dropped
        // wherever it stands.
        if (fields.size() <= column_index(ResultColumn::status) || fields[0] == kResultTitles[0])
            continue;
        rows.push_back(row_of(fields));
    }
    return rows;
}

std::vector<ResultRow> read_result_file(const fs::path& file)
{
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec)
        throw std::system_error(ec, "cannot read " + file.string());
    return parse_result_rows(read_range(file, 0, size));
}

ResultFileTail::ResultFileTail(fs::path file) : file_(std::move(file)) {}

ResultFileTail::Read ResultFileTail::read_new()
{
    Read read;
    std::error_code ec;
    const auto size = fs::file_size(file_, ec);
    // Only set when rows were consumed before, so polling a missing file reports the restart once.
    if (ec) {
        // No file (an import removed it): nothing to show.
        read.restarted = offset_ > 0;
        offset_ = 0;
        head_.clear();
        return read;
    }
    // A file shorter than the offset was cut or replaced; one that is as long or longer is told
    // apart by its first bytes.
    if (size < offset_ ||
        (!head_.empty() && read_range(file_, 0, std::min<std::uintmax_t>(size, head_.size())) != head_)) {
        read.restarted = true;
        offset_ = 0;
        head_.clear();
    }
    if (size == offset_)
        return read;
    const std::string text = read_range(file_, offset_, size);
    const std::size_t whole = CsvManager::whole_rows_end(text);
    // Only an unfinished row so far: the offset stays, and the next read takes these bytes again.
    if (whole == 0)
        return read;
    try {
        read.rows = parse_result_rows(std::string_view(text).substr(0, whole));
    } catch (const CsvManager::FormatError&) {
        // Someone's own text in the file: skip it rather than stop showing rows.
    }
    // Moves past text that failed to parse too, or each later read would stop at the same place.
    offset_ += whole;
    // The title row and the first rows: a file written anew differs here.
    if (head_.size() < kHeadBytes)
        head_ = read_range(file_, 0, std::min(offset_, kHeadBytes));
    return read;
}

std::optional<fs::path> find_recording(const ResultRow& row, const fs::path& dir)
{
    // Local time, because the file name carries epoch seconds to compare with.
    const auto from = local_seconds(row.datetime);
    const auto to = local_seconds(row.end_datetime.empty() ? row.datetime : row.end_datetime);
    if (!from || !to)
        return std::nullopt;
    const std::string prefix = recording_name_part(row.number) + "_";
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix) || it->path().extension() != ".wav")
            continue;
        // The 4 is the length of ".wav": for number 117, "117_1700000000_2.wav" leaves
        // "1700000000_2", and the digits before "_" are the time.
        const std::string rest = name.substr(prefix.size(), name.size() - prefix.size() - 4);
        const std::string digits = rest.substr(0, rest.find('_'));
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const long long seconds = std::stoll(digits);
        // One second of slack at both ends. The first match in directory order wins, and that
        // order is unspecified.
        if (seconds >= *from - 1 && seconds <= *to + 1)
            return it->path();
    }
    return std::nullopt;
}
