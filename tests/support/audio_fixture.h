#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Audio made and measured by the SIP tests: tones for sipp's rtp_stream
// (headerless G.711 at 8 kHz), WAV files like the recordings and the
// announcement, and the measurements that check them.
namespace audio {

enum class Law { Ulaw, Alaw };

// ITU-T G.711, one sample at a time.
uint8_t encode_sample(int16_t linear, Law law);
int16_t decode_sample(uint8_t code, Law law);
std::string encode(const std::vector<int16_t>& samples, Law law);
std::vector<int16_t> decode(std::string_view codes, Law law);

// A sine of `frequency` Hz; amplitude 1.0 is full scale.
std::vector<int16_t> tone(double frequency, double seconds, double amplitude, int rate);
std::vector<int16_t> silence(double seconds, int rate);

// Headerless 8 kHz G.711 for rtp_stream: far_end.ul (Ulaw) and
// far_end.al (Alaw) are the names the scenarios play.
void write_g711_tone(const std::filesystem::path& file, double frequency, double seconds, double amplitude, Law law);

struct Wav {
    std::vector<int16_t> samples;  // interleaved
    int rate = 0;
    int channels = 0;

    double seconds() const;
    // First channel only.
    std::vector<int16_t> mono() const;
};

// 16-bit PCM WAV. Throws std::runtime_error on failure.
void write_wav(const std::filesystem::path& file, const std::vector<int16_t>& samples, int rate = 16000, int channels = 1);
Wav read_wav(const std::filesystem::path& file);

// Total time, in seconds, of the 20 ms frames in which a tone of
// `frequency` dominates: at least half the frame's power at that
// frequency and the frame louder than -50 dBFS.
double tone_seconds(const std::vector<int16_t>& samples, int rate, double frequency);

// Strongest frequency, to about 1 Hz, of up to one second taken from the
// middle of the audible part; 0 for silence.
double dominant_frequency(const std::vector<int16_t>& samples, int rate);

}  // namespace audio
