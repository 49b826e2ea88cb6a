/*
 * Turns system clock time points into local calendar fields and formats them with strftime, with
 * local_tm as the shared conversion.
 */
#include "platform/local_time.h"

#include <ctime>

std::tm local_tm(std::chrono::system_clock::time_point when)
{
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    return tm;
}

std::string format_local_time(std::chrono::system_clock::time_point when, const char* format)
{
    const std::tm tm = local_tm(when);
    char buffer[64];
    // strftime returns 0 when the text and its terminator do not fit in the buffer, so an overlong
    // result becomes an empty string.
    size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
    return std::string(buffer, n);
}

std::string format_local_now(const char* format)
{
    return format_local_time(std::chrono::system_clock::now(), format);
}
