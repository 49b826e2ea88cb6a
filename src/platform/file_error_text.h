#pragma once

#include <string>
#include <system_error>

// Why a file could not be read or written, in the operator's words
// ("ファイルがありません"); the system's own text for a rarer cause.
std::string file_error_text(const std::error_code& code);
