#include "engine/campaign/number_column.h"

#include "engine/check/phone_number.h"
#include "platform/unicode_text.h"

#include <algorithm>
#include <array>

namespace {

bool is_phone_number(std::string_view entry)
{
    return dialable_number(entry).has_value();
}

// ASCII letters in lower case, full-width ones as ASCII.
std::string folded(std::string_view text)
{
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        char32_t c = next_code_point(text, pos);
        if (c >= U'Ａ' && c <= U'Ｚ')
            c = c - U'Ａ' + U'a';
        else if (c >= U'ａ' && c <= U'ｚ')
            c = c - U'ａ' + U'a';
        if (c < 0x80)
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        else
            out.append(text.substr(start, pos - start));
    }
    return out;
}

bool blank(const std::vector<std::string>& row)
{
    return std::all_of(row.begin(), row.end(), [](const std::string& f) { return trim_unicode_space(f).empty(); });
}

struct ColumnTally {
    int filled = 0;
    int numbers = 0;
    std::string sample;
};

ColumnTally tally(const std::vector<std::vector<std::string>>& rows, std::size_t first, int column)
{
    ColumnTally t;
    for (std::size_t i = first; i < rows.size(); ++i) {
        const std::string entry = entry_of(rows[i], column);
        if (entry.empty())
            continue;
        ++t.filled;
        if (is_phone_number(entry)) {
            if (t.numbers++ == 0)
                t.sample = entry;
        }
    }
    return t;
}

} // namespace

std::string ColumnCandidate::label() const
{
    std::string text = std::to_string(column + 1) + "列目";
    if (!title.empty())
        text += "「" + title + "」";
    return text + "（例: " + sample + "、" + std::to_string(numbers) + "件）";
}

std::string entry_of(const std::vector<std::string>& row, int column)
{
    if (column < 0 || static_cast<std::size_t>(column) >= row.size())
        return {};
    return std::string(trim_unicode_space(row[static_cast<std::size_t>(column)]));
}

int number_title_strength(std::string_view field)
{
    const std::string title = folded(trim_unicode_space(field));
    if (title.empty() || is_phone_number(title))
        return 0;
    static constexpr std::array<std::string_view, 7> strong = {"電話", "tel", "携帯", "phone", "mobile", "連絡先", "ﾃﾞﾝﾜ"};
    for (std::string_view word : strong)
        if (title.find(word) != std::string::npos)
            return 2;
    return title.find("番号") != std::string::npos ? 1 : 0;
}

ColumnSearch find_number_column(const std::vector<std::vector<std::string>>& rows)
{
    ColumnSearch search;
    if (rows.empty())
        return search;
    // Only the very first line may name the columns.
    const std::vector<std::string>& head = rows.front();
    const bool head_blank = blank(head);

    // A title over a column that holds telephone numbers says it all.
    for (int strength = 2; strength >= 1 && !head_blank; --strength)
        for (std::size_t c = 0; c < head.size(); ++c)
            if (number_title_strength(head[c]) == strength && tally(rows, 1, static_cast<int>(c)).numbers > 0) {
                search.found = NumberColumn{static_cast<int>(c), true};
                return search;
            }

    // The first column, when most of what it holds are telephone numbers
    // (a memo or a name among them becomes an ERROR row, never a call).
    const NumberColumn first_layout = layout_with_column(rows, 0);
    const ColumnTally first_column = tally(rows, first_layout.has_title ? 1 : 0, 0);
    if (first_column.numbers > 0 && first_column.numbers * 2 >= first_column.filled) {
        search.found = first_layout;
        return search;
    }

    std::size_t width = 0;
    for (const auto& row : rows)
        width = std::max(width, row.size());
    for (std::size_t c = 0; c < width; ++c) {
        const int column = static_cast<int>(c);
        const bool titled = !head_blank && !is_phone_number(entry_of(head, column));
        ColumnTally t = tally(rows, titled ? 1 : 0, column);
        if (t.numbers == 0)
            continue;
        search.candidates.push_back({column, titled ? entry_of(head, column) : std::string(), t.sample, t.numbers});
    }
    std::stable_sort(search.candidates.begin(), search.candidates.end(),
                     [](const ColumnCandidate& a, const ColumnCandidate& b) { return a.numbers > b.numbers; });
    return search;
}

NumberColumn layout_with_column(const std::vector<std::vector<std::string>>& rows, int column)
{
    NumberColumn layout{column, false};
    if (rows.empty() || blank(rows.front()))
        return layout;
    layout.has_title = !is_phone_number(entry_of(rows.front(), column));
    return layout;
}

std::vector<std::string> numbers_in_column(const std::vector<std::vector<std::string>>& rows,
                                           const NumberColumn& layout)
{
    std::vector<std::string> numbers;
    for (std::size_t i = layout.has_title ? 1 : 0; i < rows.size(); ++i) {
        std::string entry = entry_of(rows[i], layout.column);
        if (!entry.empty())
            numbers.push_back(std::move(entry));
    }
    return numbers;
}
