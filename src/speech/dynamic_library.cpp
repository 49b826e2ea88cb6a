/*
 * Only a SpeechError moves the search on to the next candidate; other exceptions leave at once,
 * and an empty list fails with no reasons listed.
 */
#include "speech/dynamic_library.h"

#include "speech/speech_model.h"

namespace speech {

std::shared_ptr<DynamicLibrary> open_first_library(const std::vector<std::filesystem::path>& candidates)
{
    std::string reasons;
    for (const auto& candidate : candidates) {
        try {
            return DynamicLibrary::open(candidate);
        } catch (const SpeechError& e) {
            reasons += std::string("\n  ") + e.what();
        }
    }
    throw SpeechError("speech library not found; tried:" + reasons);
}

} // namespace speech
