#include "speech/voice_guidance.h"

#include "speech/keyword_match.h"
#include "speech/resampler.h"
#include "speech/wav_reader.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace speech {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t block_frames = 2000;
// libvosk resamples audio above its model's rate down, but never audio
// below it up (it fails instead): a recording at the line's 8 kHz is
// brought up to the 16 kHz of the usual models first.
constexpr int least_recogniser_rate = 16000;

// The words of the whole recording, in order, as the recogniser gives them.
std::string transcribe(Model& model, const fs::path& file)
{
    WavReader reader(file);
    const int rate = std::max(reader.rate(), least_recogniser_rate);
    Resampler to_recogniser(reader.rate(), rate);
    std::unique_ptr<Recognizer> recognizer = model.new_recognizer(static_cast<float>(rate));

    std::vector<std::int16_t> block;
    std::vector<std::int16_t> heard;
    while (const std::size_t count = reader.read(block, block_frames)) {
        // One block of the file stays one block for the recogniser.
        heard.clear();
        to_recogniser.feed(block.data(), count, [&](const std::int16_t* samples, std::size_t n) {
            heard.insert(heard.end(), samples, samples + n);
        });
        if (!heard.empty()) {
            recognizer->accept(heard.data(), heard.size());
            // Utterance by utterance, as a call's early media is heard while
            // it plays: the same words either way.
            recognizer->settled_text();
        }
    }
    return recognizer->final_text();
}

std::string without_spaces(std::string text)
{
    std::erase(text, ' ');
    return text;
}

} // namespace

KeywordLists::KeywordLists(std::initializer_list<nlohmann::ordered_json> lists)
{
    static constexpr AnnouncementClass first_four[] = {AnnouncementClass::not_in_service,
                                                       AnnouncementClass::number_error, AnnouncementClass::voicemail,
                                                       AnnouncementClass::fax};
    if (lists.size() > std::size(first_four))
        throw std::invalid_argument("more keyword lists than the first four classes");
    const AnnouncementClass* id = first_four;
    for (const nlohmann::ordered_json& list : lists)
        lists_[*id++] = list;
}

const nlohmann::ordered_json& KeywordLists::of(AnnouncementClass id) const
{
    static const nlohmann::ordered_json none;
    const auto found = lists_.find(id);
    return found == lists_.end() ? none : found->second;
}

void KeywordLists::set(AnnouncementClass id, nlohmann::ordered_json list)
{
    lists_[id] = std::move(list);
}

AnnouncementClass detect_voice_guidance(Model& model, const KeywordLists* keywords, const std::string& wavfile,
                                  std::string& voice_text, std::ostream& trace)
{
    if (!keywords)
        return AnnouncementClass::none;

    // A directory is no recording either; checking for a regular file also
    // keeps a directory's size query from failing below.
    const fs::path file = utf8_path(wavfile);
    std::error_code ec;
    if (wavfile.empty() || !fs::is_regular_file(file, ec)) {
        trace << "[VOICE ERROR] 指定されたWAVファイルが存在しません: " << wavfile << std::endl;
        return AnnouncementClass::none;
    }
    trace << "[VOICE FILE FOUND] " << wavfile << std::endl;
    trace << "SIZE= " << fs::file_size(file) << std::endl;   // a failure here leaves the detection

    try {
        const std::string transcript = transcribe(model, file);
        trace << "[VOICE] " << transcript << std::endl;
        voice_text = without_spaces(transcript);
        return match_keyword_lists(*keywords, voice_text);
    } catch (const std::exception& e) {
        trace << "[VOICE ERROR] " << e.what() << std::endl;
        return AnnouncementClass::none;
    }
}

} // namespace speech
