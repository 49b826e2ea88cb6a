/*
 * Turns option errors and failures into exit statuses and writes the benchmarks' output lines. A
 * figure line gathers in memory through chained add calls and reaches the stream only in print.
 * Figures and notes are flushed as they are written, so they survive a later exit that skips
 * stdio's clean-up.
 */
#include "bench_output.h"

#include <cmath>

#include <fcntl.h>
#include <unistd.h>

namespace bench {

std::optional<int> parse(CLI::App& app, int argc, char** argv)
{
    const std::string name = app.get_name();
    app.failure_message([name](const CLI::App*, const CLI::Error& e) {
        return name + ": " + std::string(e.what()) + " (see --help)\n";
    });
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 raises --help as a ParseError too; exit prints the usage or the failure message
        // and gives 0 only for the former.
        return app.exit(e) == 0 ? kMeasured : kUsage;
    }
    return std::nullopt;
}

Figures::Figures(std::string_view name) : line_(name) {}

Figures& Figures::add(std::string_view key, long long value)
{
    line_ += ' ';
    line_ += key;
    line_ += '=';
    line_ += std::to_string(value);
    return *this;
}

Figures& Figures::add(std::string_view key, double value, int decimals)
{
    char text[64];
    // Infinity is written as "nan" too.
    if (std::isfinite(value))
        std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    else
        std::snprintf(text, sizeof(text), "nan");
    return add(key, std::string_view(text));
}

Figures& Figures::add(std::string_view key, std::string_view text)
{
    line_ += ' ';
    line_ += key;
    line_ += '=';
    for (char c : text)
        line_ += c == ' ' ? '_' : c;
    return *this;
}

void Figures::print(std::FILE* out) const
{
    std::fprintf(out, "%s\n", line_.c_str());
    std::fflush(out);
}

void note(const std::string& text, std::FILE* out)
{
    std::fprintf(out, "# %s\n", text.c_str());
    std::fflush(out);
}

std::FILE* figures_apart()
{
    // Text still buffered must leave before descriptor 1 is redirected, or it would end up in
    // /dev/null.
    std::fflush(stdout);
    std::FILE* figures = fdopen(::dup(STDOUT_FILENO), "w");
    const int null = ::open("/dev/null", O_WRONLY);
    if (!figures || null < 0)
        return stdout;
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
    return figures;
}

int fail(std::string_view name, const std::string& cause)
{
    // One line, whatever the cause's text holds.
    std::string line;
    for (char c : cause) {
        // A run of line breaks becomes one separator: "a:\n\nb\nc\n" gives "a: b; c" once the tail
        // is trimmed.
        if (c == '\n' || c == '\r') {
            if (!line.empty() && line.back() != ' ')
                line += line.back() == ':' ? " " : "; ";
        } else {
            line += c;
        }
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == ';'))
        line.pop_back();
    std::fflush(stdout);
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(name.size()), name.data(), line.c_str());
    return kFailed;
}

} // namespace bench
