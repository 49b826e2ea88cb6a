#pragma once

#include <concepts>
#include <exception>
#include <string>
#include <utility>

// Diagnostics for whoever runs the program from a terminal; they never reach
// the window. One whole line per call, so lines of different threads never mix.
void trace(const std::string& line);        // standard output, when shown
void trace_error(const std::string& line);  // standard error, always

// Whether trace lines go anywhere. They do unless the front end says
// otherwise at its start (the headless command without --verbose): one
// switch for the process, as standard output is one.
void set_trace_shown(bool shown);
bool trace_shown();

// A line worth building only when it is shown: for lines traced on every
// pass of a loop. `format` returns the line.
template <typename Format>
    requires std::invocable<Format> && std::convertible_to<std::invoke_result_t<Format>, std::string>
void trace(Format&& format)
{
    if (trace_shown())
        trace(std::string(std::forward<Format>(format)()));
}

// The dynamic type of an exception, readable ("voip::Error").
std::string exception_type_name(const std::exception& e);
