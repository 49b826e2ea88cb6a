#pragma once

#include "data/list_source.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

using NumberColumn = ListLayout;

// A column the operator may pick when the list does not say which one holds
// the numbers.
struct ColumnCandidate {
    int column = 0;        // from 0
    std::string title;     // the first row's field, "" when none
    std::string sample;    // its first telephone number
    int numbers = 0;       // how many of its fields are telephone numbers

    // "2列目「電話番号」（例: 03-1234-5678、8件）"
    std::string label() const;
};

// What the rows of a list say about their number column.
struct ColumnSearch {
    // Found by a title (電話番号, TEL, 携帯, 番号, ...) over telephone numbers,
    // or the first column when most of it are telephone numbers.
    std::optional<NumberColumn> found;
    // Otherwise the columns that hold telephone numbers, most first; none
    // when the list holds no telephone number at all (a list of names).
    std::vector<ColumnCandidate> candidates;
};

// A title that names a column of telephone numbers: 0 none, 1 a weak one
// (番号 in it: 顧客番号 may hold anything), 2 a strong one.
int number_title_strength(std::string_view field);

ColumnSearch find_number_column(const std::vector<std::vector<std::string>>& rows);

// The layout with `column` chosen: the first row is a title unless its
// field in that column is a telephone number (or the row is blank).
NumberColumn layout_with_column(const std::vector<std::vector<std::string>>& rows, int column);

// The trimmed, non-empty fields of the number column, the title left out.
std::vector<std::string> numbers_in_column(const std::vector<std::vector<std::string>>& rows,
                                           const NumberColumn& layout);

// The entry of one row, trimmed: "" when the row has no such field.
std::string entry_of(const std::vector<std::string>& row, int column);
