#include "speech/voice_guidance.h"

#include "speech/keyword_match.h"

#ifdef _WIN32
#define ENABLE_SNDFILE_WINDOWS_PROTOTYPES 1
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif
#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace speech {

namespace {

namespace fs = std::filesystem;

constexpr sf_count_t block_frames = 2000;

fs::path path_of(const std::string& utf8)
{
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SoundFile = std::unique_ptr<SNDFILE, SndfileCloser>;

SoundFile open_wav(const fs::path& file, SF_INFO& info)
{
#ifdef _WIN32
    SNDFILE* sound = sf_wchar_open(file.c_str(), SFM_READ, &info);
#else
    SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
#endif
    if (!sound)
        throw std::runtime_error(sf_strerror(nullptr));
    // libsndfile opens other containers too; a recording is a WAV file.
    const int type = info.format & SF_FORMAT_TYPEMASK;
    if (type != SF_FORMAT_WAV && type != SF_FORMAT_WAVEX)
        throw std::runtime_error("not a WAV file");
    if (info.channels < 1 || info.samplerate < 1)
        throw std::runtime_error("WAV file without channels or frame rate");
    return SoundFile(sound);
}

std::string text_of(const std::string& result)
{
    const auto json = nlohmann::json::parse(result);
    return json.value("text", std::string());
}

// The words of the whole recording, in order, as the recogniser gives them.
std::string transcribe(Model& model, const fs::path& file)
{
    SF_INFO info{};
    SoundFile sound = open_wav(file, info);
    std::unique_ptr<Recognizer> recognizer = model.new_recognizer(static_cast<float>(info.samplerate));

    std::string transcript;
    const auto channels = static_cast<std::size_t>(info.channels);
    std::vector<std::int16_t> block(static_cast<std::size_t>(block_frames) * channels);
    std::vector<std::int16_t> mono(static_cast<std::size_t>(block_frames));
    while (true) {
        const sf_count_t frames = sf_readf_short(sound.get(), block.data(), block_frames);
        if (frames <= 0)
            break;
        const auto count = static_cast<std::size_t>(frames);
        const std::int16_t* samples = block.data();
        if (channels > 1) {
            // The recogniser hears one channel: the average of all.
            for (std::size_t i = 0; i < count; ++i) {
                int sum = 0;
                for (std::size_t c = 0; c < channels; ++c)
                    sum += block[i * channels + c];
                mono[i] = static_cast<std::int16_t>(sum / static_cast<int>(channels));
            }
            samples = mono.data();
        }
        if (recognizer->accept_waveform(samples, count))
            transcript += text_of(recognizer->result());
    }
    if (sf_error(sound.get()) != SF_ERR_NO_ERROR)
        throw std::runtime_error(sf_strerror(sound.get()));
    transcript += text_of(recognizer->final_result());
    return transcript;
}

std::string without_spaces(std::string text)
{
    std::erase(text, ' ');
    return text;
}

} // namespace

std::string detect_voice_guidance(Model& model, const KeywordLists* keywords, const std::string& wavfile,
                                  std::string& voice_text, std::ostream& trace)
{
    if (!keywords)
        return "UNKNOWN";

    // A directory is no recording either; checking for a regular file also
    // keeps a directory's size query from failing below.
    const fs::path file = path_of(wavfile);
    std::error_code ec;
    if (wavfile.empty() || !fs::is_regular_file(file, ec)) {
        trace << "[VOICE ERROR] 指定されたWAVファイルが存在しません: " << wavfile << std::endl;
        return "UNKNOWN";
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
        return "UNKNOWN";
    }
}

} // namespace speech
