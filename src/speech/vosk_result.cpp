/*
 * Extracts one text member from a JSON result, turning the JSON library's exceptions into
 * SpeechError.
 */
#include "speech/vosk_result.h"

#include "speech/speech_model.h"

#include <nlohmann/json.hpp>

namespace speech {

std::string vosk_result_member(const char* json, const char* name)
{
    if (!json)
        throw SpeechError("the speech recogniser gave no result");
    try {
        const nlohmann::json result = nlohmann::json::parse(json);
        // Tested before value(), which would throw the library's own type error without the
        // received text.
        if (!result.is_object())
            throw SpeechError(std::string("the speech recogniser's result is not an object: ") + json);
        return result.value(name, std::string());
    } catch (const nlohmann::json::exception& e) {
        throw SpeechError(std::string("the speech recogniser gave an unreadable result: ") + e.what());
    }
}

} // namespace speech
