#pragma once

#include <exception>
#include <string>

// Diagnostics for whoever runs the program from a terminal; they never reach
// the window. One whole line per call, so lines of different threads never mix.
void trace(const std::string& line);        // standard output
void trace_error(const std::string& line);  // standard error

// The dynamic type of an exception, readable ("voip::Error").
std::string exception_type_name(const std::exception& e);
