#pragma once

#include "data/check_result.h"

#include <string>

// The operation-log lines of one number's check, the same for a run and for
// the command's single checks.
std::string check_started_line(const std::string& number);
std::string verdict_line(const CheckResult& result);
std::string no_verdict_line(const std::string& number, const std::string& failure);
