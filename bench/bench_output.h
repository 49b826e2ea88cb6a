#pragma once

// What every benchmark shares: strict option parsing and one line format
// for its figures, so a script can compare two runs.
//
// Standard output holds two kinds of lines:
//   # free text (what was run, units, notes)
//   NAME key=value key=value ...
// NAME is the benchmark's program name; each benchmark prints a fixed set
// of keys, in a fixed order, with the unit in the key (_ms, _s, _pct, _mb);
// no value holds a space. A failure is one line "NAME: cause" on standard
// error. Exit status: 0 measured, 1 nothing (or not everything) measured,
// 2 wrong use.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace bench {

constexpr int kMeasured = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Parses the command line. Returns an exit status when the program is done
// (--help: 0 after the usage; a wrong option or value: 2 after one line),
// nothing when it should go on.
std::optional<int> parse(CLI::App& app, int argc, char** argv);

// One figure line, built key by key.
class Figures {
public:
    explicit Figures(std::string_view name);
    Figures& add(std::string_view key, long long value);
    Figures& add(std::string_view key, int value) { return add(key, static_cast<long long>(value)); }
    Figures& add(std::string_view key, double value, int decimals);
    // Text with no spaces (they become "_").
    Figures& add(std::string_view key, std::string_view text);
    const std::string& text() const { return line_; }
    void print(std::FILE* out = stdout) const;

private:
    std::string line_;
};

// "# text" on `out`.
void note(const std::string& text, std::FILE* out = stdout);

// Standard output kept for the figures, while standard output itself
// goes to the null device: for a benchmark whose code under test writes
// trace lines there.
std::FILE* figures_apart();

// "NAME: cause" on standard error; returns kFailed.
int fail(std::string_view name, const std::string& cause);

} // namespace bench
