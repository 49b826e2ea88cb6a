/*
 * Writes diagnostics with one fwrite per line, newline included, so threads cannot split a line.
 */
#include "platform/trace.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>
#if defined(__GNUG__)
#include <cxxabi.h>
#endif

namespace {

// Set once by the front end before its threads start; read on every line.
constinit std::atomic<bool> shown_lines{true};

} // namespace

void set_trace_shown(bool shown)
{
    // Relaxed order is enough, as the flag guards no other data.
    shown_lines.store(shown, std::memory_order_relaxed);
}

bool trace_shown()
{
    return shown_lines.load(std::memory_order_relaxed);
}

void trace(const std::string& line)
{
    if (!trace_shown())
        return;
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Standard output is buffered when piped, so the flush makes lines appear at once.
    std::fflush(stdout);
}

void trace_error(const std::string& line)
{
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
}

std::string exception_type_name(const std::exception& e)
{
#if defined(__GNUG__)
    int status = 0;
    char* readable = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : typeid(e).name();
    // The demangler returns malloc memory, or null on failure, which free accepts.
    std::free(readable);
    return name;
#else
    return typeid(e).name();
#endif
}
