#pragma once

#include <string>

namespace speech {

// The text member `name` of a JSON object as libvosk gives its results;
// empty text when the member is missing. Throws SpeechError when there is
// no result, it is not a JSON object or the member is not text.
std::string vosk_result_member(const char* json, const char* name);

} // namespace speech
