#pragma once

#include <string>

// "3.50": seconds and the like in trace lines and texts, two decimals,
// whatever the locale.
std::string two_decimals(double value);
