#pragma once

#include <chrono>
#include <ctime>
#include <string>

// The broken-down local time of `when`.
std::tm local_tm(std::chrono::system_clock::time_point when);

// Local time formatted with strftime codes ("%H:%M:%S", "%Y-%m-%d", ...).
std::string format_local_time(std::chrono::system_clock::time_point when, const char* format);
std::string format_local_now(const char* format);
