#pragma once

#include "data/account_record.h"

#include <cstddef>
#include <string>

// How the operator tells lines apart in a message: "回線2（内線 202）" for
// the account at `index`, numbered from 1 as the line states show them. Two
// accounts on one server share user and server, never the line's number.
// Without an extension the account's user and server stand in for it.
std::string line_name(std::size_t index, const AccountRecord& account);
