/*
 * Decides whether a WAV file fits the announcement format and how long it lasts.
 * get_wav_duration() has read_wav_info() check the first 12 bytes and then let libsndfile parse
 * the header through the stream callbacks, which share one ifstream as their user pointer. The
 * facts are then tested in a fixed order, and only a file that passes gets a duration.
 */
#include "platform/wav_info.h"

#include <sndfile.h>

#include <array>
#include <fstream>
#include <iostream>
#include <memory>

namespace {

// libsndfile reads through our stream so that paths with any characters
// open the same way on every platform.
sf_count_t stream_length(void* user)
{
    auto& in = *static_cast<std::ifstream*>(user);
    // A read that hit the end leaves failure bits set, and tellg() would then return -1.
    in.clear();
    const auto here = in.tellg();
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    // libsndfile expects a length query to leave the read position alone.
    in.seekg(here);
    return static_cast<sf_count_t>(end);
}

sf_count_t stream_seek(sf_count_t offset, int whence, void* user)
{
    auto& in = *static_cast<std::ifstream*>(user);
    in.clear();
    const auto dir = whence == SEEK_SET ? std::ios::beg : whence == SEEK_CUR ? std::ios::cur : std::ios::end;
    in.seekg(offset, dir);
    return in ? static_cast<sf_count_t>(in.tellg()) : -1;
}

sf_count_t stream_read(void* ptr, sf_count_t count, void* user)
{
    auto& in = *static_cast<std::ifstream*>(user);
    in.read(static_cast<char*>(ptr), count);
    // A short read at the end of the file is normal: the count tells libsndfile, and the bits are
    // cleared for the next call.
    const auto got = in.gcount();
    in.clear();
    return static_cast<sf_count_t>(got);
}

// Fills the write slot of the callback table; files are opened here for reading only.
sf_count_t stream_write(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t stream_tell(void* user)
{
    auto& in = *static_cast<std::ifstream*>(user);
    in.clear();
    return static_cast<sf_count_t>(in.tellg());
}

// Bytes per sample, or 0 for encodings that are not integer PCM, such as float or companded ones,
// which the caller refuses.
int pcm_sample_width(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8: return 1;
    case SF_FORMAT_PCM_16: return 2;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_PCM_32: return 4;
    default: return 0;
    }
}

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

} // namespace

std::string WavCheck::seconds_text() const
{
    // Integer arithmetic keeps the decimal exact: 125 tenths give "12.5" and 30 give "3.0".
    const std::int64_t whole = tenths / 10;
    const std::int64_t fraction = tenths % 10;
    return std::to_string(whole) + "." + std::to_string(fraction);
}

std::int64_t round_to_tenths(std::int64_t frames, int rate)
{
    if (rate <= 0 || frames <= 0)
        return 0;
    const std::int64_t scaled = frames * 10;
    std::int64_t tenths = scaled / rate;
    // Comparing twice the remainder with the rate finds ties without fractions. At 16000 Hz, 4000
    // frames (0.25 s) give 2 remainder 8000, a tie that stays at the even 2; 5600 frames (0.35 s)
    // give 3 with the same remainder and go up to 4.
    const std::int64_t twice_rest = (scaled % rate) * 2;
    if (twice_rest > rate || (twice_rest == rate && tenths % 2 == 1))
        ++tenths;
    return tenths;
}

// `info` is filled only on success; on failure it keeps its old values and `error` holds the
// reason.
bool read_wav_info(const std::filesystem::path& file, WavInfo& info, std::string& error)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        // Taken as UTF-8 so that a Japanese name reads the same on every platform.
        const std::u8string name = file.filename().u8string();
        error = "cannot open file: " + std::string(name.begin(), name.end());
        return false;
    }
    // libsndfile also reads RIFX, RF64, W64 and headerless formats; only a
    // little-endian RIFF/WAVE file is a WAV file here.
    std::array<char, 12> head{};
    in.read(head.data(), head.size());
    if (in.gcount() != static_cast<std::streamsize>(head.size())
        || std::string(head.data(), 4) != "RIFF" || std::string(head.data() + 8, 4) != "WAVE") {
        error = "file does not start with a RIFF/WAVE header";
        return false;
    }
    in.clear();
    // libsndfile has to parse from the first byte, which the header check has consumed.
    in.seekg(0);

    SF_VIRTUAL_IO io{stream_length, stream_seek, stream_read, stream_write, stream_tell};
    SF_INFO sf_info{};
    // Declared after the stream, so it is closed first, while its callbacks still have a stream to
    // use.
    std::unique_ptr<SNDFILE, SndfileCloser> sound(sf_open_virtual(&io, SFM_READ, &sf_info, &in));
    if (!sound) {
        // With no handle to ask, a null argument gets the error of the failed open.
        error = sf_strerror(nullptr);
        return false;
    }
    const int type = sf_info.format & SF_FORMAT_TYPEMASK;
    const int width = pcm_sample_width(sf_info.format);
    // WAVEX is the extensible header variant, still a RIFF/WAVE file.
    if ((type != SF_FORMAT_WAV && type != SF_FORMAT_WAVEX) || width == 0) {
        error = "unsupported WAV format: not integer PCM";
        return false;
    }
    info.channels = sf_info.channels;
    info.sample_width = width;
    info.frame_rate = sf_info.samplerate;
    info.frames = sf_info.frames;
    return true;
}

WavCheck get_wav_duration(const std::filesystem::path& file, std::ostream& trace)
{
    WavCheck check;
    WavInfo info;
    std::string error;
    if (!read_wav_info(file, info, error)) {
        trace << "[音声構造エラー] WAVファイルの読み込みに失敗しました: " << error << std::endl;
        check.kind = WavCheck::Kind::absent;
        return check;
    }
    // The first mismatch decides the kind: a stereo 8-bit file is reported for its channels only.
    if (info.channels != 1) {
        trace << "[音声検証エラー] チャンネル数が不適合です: " << info.channels << " ch (必須: 1 ch / モノラル)"
              << std::endl;
        check.kind = WavCheck::Kind::error_channels;
    } else if (info.sample_width != 2) {
        trace << "[音声検証エラー] 量子化ビット数が不適合です: " << info.sample_width * 8 << " bit (必須: 16 bit)"
              << std::endl;
        check.kind = WavCheck::Kind::error_bitdepth;
    } else if (info.frame_rate != 16000) {
        trace << "[音声検証エラー] サンプリング周波数が不適合です: " << info.frame_rate << " Hz (必須: 16000 Hz)"
              << std::endl;
        check.kind = WavCheck::Kind::error_framerate;
    } else {
        check.kind = WavCheck::Kind::duration;
        // The rate is 16000 by now, so 48000 frames give 30 tenths.
        check.tenths = round_to_tenths(info.frames, info.frame_rate);
    }
    return check;
}

WavCheck get_wav_duration(const std::filesystem::path& file)
{
    return get_wav_duration(file, std::cout);
}
