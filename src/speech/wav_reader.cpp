/*
 * Opens a recording through libsndfile and hands it out in blocks mixed down to one channel. The
 * constructor accepts a file only after checking container, channel count and rate, and read()
 * relies on that when it divides by the channel count.
 */
#include "speech/wav_reader.h"

#ifdef _WIN32
// Must stand before sndfile.h, which declares sf_wchar_open() only when this is set.
#define ENABLE_SNDFILE_WINDOWS_PROTOTYPES 1
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif
#include <sndfile.h>

#include <stdexcept>

namespace speech {

struct WavReader::File {
    SNDFILE* sound = nullptr;
    ~File()
    {
        if (sound)
            sf_close(sound);
    }
};

WavReader::WavReader(const std::filesystem::path& path) : file_(std::make_unique<File>())
{
    SF_INFO info{};
#ifdef _WIN32
    file_->sound = sf_wchar_open(path.c_str(), SFM_READ, &info);
#else
    file_->sound = sf_open(path.c_str(), SFM_READ, &info);
#endif
    // The throw leaves through ~File(), whose null test skips sf_close() for a file that did not
    // open.
    if (!file_->sound)
        throw std::runtime_error(sf_strerror(nullptr));
    // libsndfile opens other containers too; a recording is a WAV file.
    const int type = info.format & SF_FORMAT_TYPEMASK;
    if (type != SF_FORMAT_WAV && type != SF_FORMAT_WAVEX)
        throw std::runtime_error("not a WAV file");
    if (info.channels < 1 || info.samplerate < 1)
        throw std::runtime_error("WAV file without channels or frame rate");
    rate_ = info.samplerate;
    channels_ = info.channels;
}

WavReader::~WavReader() = default;

std::filesystem::path utf8_path(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::size_t WavReader::read(std::vector<std::int16_t>& block, std::size_t frames)
{
    const auto channels = static_cast<std::size_t>(channels_);
    // Mono samples land directly in the caller's block; other files go through interleaved_, whose
    // storage is kept for the next call.
    std::vector<std::int16_t>& target = channels > 1 ? interleaved_ : block;
    target.resize(frames * channels);
    const sf_count_t got = sf_readf_short(file_->sound, target.data(), static_cast<sf_count_t>(frames));
    // Zero frames can mean the end or a failure; sf_error() tells them apart.
    if (got <= 0) {
        block.clear();
        if (sf_error(file_->sound) != SF_ERR_NO_ERROR)
            throw std::runtime_error(sf_strerror(file_->sound));
        return 0;
    }
    const auto count = static_cast<std::size_t>(got);
    block.resize(count);
    if (channels > 1) {
        for (std::size_t i = 0; i < count; ++i) {
            // Summed as int, since two 16-bit samples can overflow 16 bits. Division drops the
            // fraction: 100 and -103 give -3 / 2 = -1.
            int sum = 0;
            for (std::size_t c = 0; c < channels; ++c)
                sum += interleaved_[i * channels + c];
            block[i] = static_cast<std::int16_t>(sum / static_cast<int>(channels));
        }
    }
    return count;
}

} // namespace speech
