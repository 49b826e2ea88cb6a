/*
 * Generates, stores and measures 16-bit audio for tests. Tones pass through the G.711 codecs into
 * headerless files, or samples go through libsndfile to and from WAV. The measurements cut mono
 * samples into 20 ms frames, discard the quiet ones and use the Goertzel algorithm to find how
 * much power sits at a frequency. No state is shared between calls, and a WAV file that cannot be
 * opened or fully written raises an exception.
 */
#include "audio_fixture.h"

#include "temp_work_dir.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace audio {

namespace {

constexpr int kUlawBias = 0x84;
// Clip plus bias is 32767, so the biased sample still fits in 15 bits and its top bit is at most
// the one the encoder tests first.
constexpr int kUlawClip = 32635;
constexpr double kFrameSeconds = 0.02;
// -50 dBFS: quieter frames count as silence.
constexpr double kFloorRms = 32768.0 * 0.0031623;
constexpr double kPresentRatio = 0.5;

// Adding the bias guarantees a set bit at position 7 or above, and that position gives the
// exponent. For 1000 the biased value is 1132, its top bit is 1024, so the exponent is 3, the
// mantissa 1 and the inverted code 0xCE. Decoding gives (140 << 3) - 132 = 988.
uint8_t ulaw_encode(int16_t linear)
{
    int sample = linear;
    int sign = 0;
    if (sample < 0) {
        sign = 0x80;
        sample = -sample;
    }
    sample = std::min(sample, kUlawClip) + kUlawBias;
    int exponent = 7;
    for (int mask = 0x4000; (sample & mask) == 0 && exponent > 0; mask >>= 1)
        --exponent;
    int mantissa = (sample >> (exponent + 3)) & 0x0F;
    return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

int16_t ulaw_decode(uint8_t code)
{
    int u = static_cast<uint8_t>(~code);
    int exponent = (u >> 4) & 0x07;
    int sample = (((u & 0x0F) << 3) + kUlawBias) << exponent;
    sample -= kUlawBias;
    return static_cast<int16_t>((u & 0x80) ? -sample : sample);
}

// Works on the top 13 bits. 1000 becomes 125, which lies in segment 2 (up to 127) with low bits
// 15; 0x2F ^ 0xD5 gives 0xFA, and alaw_decode turns that into 1008.
uint8_t alaw_encode(int16_t linear)
{
    static constexpr int segment_end[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
    int value = linear >> 3;
    int mask = 0xD5;
    if (value < 0) {
        mask = 0x55;
        // The extra -1 maps -1 to 0 and -4096 to 4095, so the most negative input still falls into
        // the last segment.
        value = -value - 1;
    }
    int segment = 0;
    while (segment < 8 && value > segment_end[segment])
        ++segment;
    if (segment >= 8)
        return static_cast<uint8_t>(0x7F ^ mask);
    int code = segment << 4;
    // Segments 0 and 1 have the same step size, hence the same shift by one; from there each
    // segment doubles the step.
    code |= (segment < 2 ? value >> 1 : value >> segment) & 0x0F;
    return static_cast<uint8_t>(code ^ mask);
}

int16_t alaw_decode(uint8_t code)
{
    int a = code ^ 0x55;
    int t = (a & 0x0F) << 4;
    int segment = (a & 0x70) >> 4;
    // The 8, also contained in 0x108, places the result in the middle of its step. A-law therefore
    // has no exact zero: a sample of 0 comes back as 8, far below the audible floor of about 104.
    if (segment == 0)
        t += 8;
    else
        t = (t + 0x108) << (segment - 1);
    return static_cast<int16_t>((a & 0x80) ? t : -t);
}

// |X(f)|^2 over n samples.
double goertzel(const int16_t* x, size_t n, int rate, double frequency)
{
    double coeff = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / rate);
    double s1 = 0.0;
    double s2 = 0.0;
    for (size_t i = 0; i < n; ++i) {
        double s0 = x[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // The last two states are enough for the squared magnitude, with no complex arithmetic. A sine
    // of amplitude A at this frequency gives about (A * n / 2) squared.
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

double energy(const int16_t* x, size_t n)
{
    // Summed in double because two full-scale squares already exceed a 32-bit int.
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return sum;
}

// 160 samples at 8 kHz and 320 at 16 kHz. Rates below 25 round to 0, which callers must catch
// before stepping by this length.
size_t frame_length(int rate)
{
    return static_cast<size_t>(std::lround(rate * kFrameSeconds));
}

bool audible(const int16_t* x, size_t n)
{
    return n > 0 && std::sqrt(energy(x, n) / n) >= kFloorRms;
}

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& file, SNDFILE* handle)
{
    // Given a null handle, sf_strerror reports why the last open failed, which is why the open
    // failures below pass nullptr.
    throw std::runtime_error(what + " " + file.string() + ": " + sf_strerror(handle));
}

}  // namespace

uint8_t encode_sample(int16_t linear, Law law)
{
    return law == Law::Ulaw ? ulaw_encode(linear) : alaw_encode(linear);
}

int16_t decode_sample(uint8_t code, Law law)
{
    return law == Law::Ulaw ? ulaw_decode(code) : alaw_decode(code);
}

std::string encode(const std::vector<int16_t>& samples, Law law)
{
    std::string codes(samples.size(), '\0');
    for (size_t i = 0; i < samples.size(); ++i)
        codes[i] = static_cast<char>(encode_sample(samples[i], law));
    return codes;
}

std::vector<int16_t> decode(std::string_view codes, Law law)
{
    std::vector<int16_t> samples(codes.size());
    for (size_t i = 0; i < codes.size(); ++i)
        samples[i] = decode_sample(static_cast<uint8_t>(codes[i]), law);
    return samples;
}

std::vector<int16_t> tone(double frequency, double seconds, double amplitude, int rate)
{
    auto count = static_cast<size_t>(std::lround(seconds * rate));
    double peak = std::clamp(amplitude, 0.0, 1.0) * 32767.0;
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(std::lround(peak * std::sin(2.0 * std::numbers::pi * frequency * i / rate)));
    return samples;
}

std::vector<int16_t> silence(double seconds, int rate)
{
    return std::vector<int16_t>(static_cast<size_t>(std::lround(seconds * rate)), 0);
}

void write_g711_tone(const std::filesystem::path& file, double frequency, double seconds, double amplitude, Law law)
{
    TempWorkDir::write_file(file, encode(tone(frequency, seconds, amplitude, 8000), law));
}

double Wav::seconds() const
{
    return rate > 0 && channels > 0 ? static_cast<double>(samples.size()) / channels / rate : 0.0;
}

std::vector<int16_t> Wav::mono() const
{
    // Also covers the 0 channels of a default Wav, with which the loop below would not advance.
    if (channels <= 1)
        return samples;
    std::vector<int16_t> first;
    first.reserve(samples.size() / channels);
    for (size_t i = 0; i < samples.size(); i += channels)
        first.push_back(samples[i]);
    return first;
}

void write_wav(const std::filesystem::path& file, const std::vector<int16_t>& samples, int rate, int channels)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* handle = sf_open(file.string().c_str(), SFM_WRITE, &info);
    if (!handle)
        fail("cannot create", file, nullptr);
    // A frame holds one sample per channel, so `channels` must not be 0, and samples left over
    // after the last whole frame are not written.
    sf_count_t frames = static_cast<sf_count_t>(samples.size() / channels);
    bool complete = sf_writef_short(handle, samples.data(), frames) == frames;
    sf_close(handle);
    if (!complete)
        throw std::runtime_error("cannot write all of " + file.string());
}

Wav read_wav(const std::filesystem::path& file)
{
    SF_INFO info{};
    SNDFILE* handle = sf_open(file.string().c_str(), SFM_READ, &info);
    if (!handle)
        fail("cannot open", file, nullptr);
    Wav wav;
    wav.rate = info.samplerate;
    wav.channels = info.channels;
    wav.samples.resize(static_cast<size_t>(info.frames * info.channels));
    sf_count_t read = sf_readf_short(handle, wav.samples.data(), info.frames);
    sf_close(handle);
    // A file that ends early is no error here: the vector shrinks to the frames really read.
    wav.samples.resize(static_cast<size_t>(read * info.channels));
    return wav;
}

double tone_seconds(const std::vector<int16_t>& samples, int rate, double frequency)
{
    size_t n = frame_length(rate);
    if (n == 0)
        return 0.0;
    size_t present = 0;
    // Only whole frames are examined, so a rest shorter than 20 ms is ignored and 50 matching
    // frames make 1.0 s.
    for (size_t at = 0; at + n <= samples.size(); at += n) {
        const int16_t* frame = samples.data() + at;
        double e = energy(frame, n);
        // Leaving quiet frames out first also keeps the energy in the division below above zero.
        if (!audible(frame, n))
            continue;
        // A pure tone at `frequency` gives 1; white noise about 2 / n.
        if (goertzel(frame, n, rate, frequency) / (e * n / 2.0) >= kPresentRatio)
            ++present;
    }
    return present * kFrameSeconds;
}

double dominant_frequency(const std::vector<int16_t>& samples, int rate)
{
    size_t n = frame_length(rate);
    if (n == 0)
        return 0.0;
    // These starting values leave first >= last when no frame is audible, which is how silence is
    // recognised.
    size_t first = samples.size();
    size_t last = 0;
    for (size_t at = 0; at + n <= samples.size(); at += n) {
        if (audible(samples.data() + at, n)) {
            first = std::min(first, at);
            last = at + n;
        }
    }
    if (first >= last)
        return 0.0;
    // With audible sound from sample 8000 to 32000 at 8 kHz, the length is 8000 and the window
    // starts at 8000 + 16000 / 2 = 16000.
    size_t length = std::min<size_t>(last - first, static_cast<size_t>(rate));
    const int16_t* window = samples.data() + first + (last - first - length) / 2;

    auto strongest = [&](double from, double to, double step) {
        double best = from;
        double best_power = -1.0;
        for (double f = from; f <= to; f += step) {
            double power = goertzel(window, length, rate, f);
            if (power > best_power) {
                best_power = power;
                best = f;
            }
        }
        return best;
    };
    // Scanning in 5 Hz steps and then in 0.5 Hz steps around the winner avoids running the fine
    // step over the whole band. At 8 kHz the scan covers 20 to 3980 Hz, clear of zero and of half
    // the rate.
    double coarse = strongest(20.0, rate / 2.0 - 20.0, 5.0);
    return strongest(coarse - 5.0, coarse + 5.0, 0.5);
}

}  // namespace audio
