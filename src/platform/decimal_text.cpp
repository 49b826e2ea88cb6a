#include "platform/decimal_text.h"

#include <cstdio>

std::string two_decimals(double value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}
