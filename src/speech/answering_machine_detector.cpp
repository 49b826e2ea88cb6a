#include "speech/answering_machine_detector.h"

#include "speech/narrowband.h"
#include "speech/wav_reader.h"

#include <spandsp.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace speech {

namespace {

constexpr std::size_t frame_samples = 160;   // 20 ms at 8 kHz
constexpr double frame_seconds = 0.02;
constexpr std::size_t file_block = 4000;

// The beep: one tone in the voice band that carries most of the frame's
// energy, within a few Hz of itself from frame to frame, for 0.1 to 2 s.
constexpr int beep_low_hz = 300;
constexpr int beep_high_hz = 2500;
constexpr int coarse_step_hz = 20;          // the 20 ms filters are 50 Hz wide
constexpr int fine_span_hz = 10;            // searched in 1 Hz steps around the best coarse filter
constexpr double tone_share = 0.7;          // of the frame's energy in the one tone
constexpr double candidate_share = 0.45;    // coarse share worth the fine search
constexpr double tone_floor_db = -45.0;     // quieter frames are not looked at for tones
constexpr double beep_drift_hz = 4.0;
constexpr int beep_min_frames = 4;          // 0.1 s: frames cut by its edges hold too little of it
constexpr int beep_max_frames = 100;        // 2 s
constexpr int speech_before_beep_frames = 25;   // 0.5 s of speech must come first
constexpr int beep_alone_frames = 25;           // no other tone 0.5 s either side: not a melody
constexpr int beep_edge_frames = 2;             // frames cut by the beep's own edges

// The greeting: speech that starts within 2.5 s of the answer and goes on,
// with no pause longer than 0.8 s, for at least 3 s. A person says
// "はい、もしもし" in about a second and then waits for the caller.
constexpr double greeting_start_limit = 2.5;
constexpr int greeting_pause_frames = 40;   // 0.8 s
constexpr int greeting_min_frames = 150;    // 3 s
constexpr int speech_start_percent = 35;      // SpeexDSP's own VAD defaults
constexpr int speech_continue_percent = 20;
constexpr double speech_above_floor_db = 8.0;
// Speech quieter than this is not the far end talking to us: line noise,
// a room far away, or the echo of our own announcement.
constexpr double speech_floor_db = -45.0;

double level_db(double energy)
{
    const double mean_square = energy / frame_samples / (32768.0 * 32768.0);
    return mean_square > 0 ? 10.0 * std::log10(mean_square) : -120.0;
}

struct Frame {
    double level = -120.0;   // dBFS
    bool voice = false;      // the VAD's word
    bool tonal = false;      // one pure tone holds the frame
    double hz = 0.0;
};

} // namespace

struct AnsweringMachineDetector::State {
    explicit State(int sample_rate) : narrowband(sample_rate) {}
    ~State()
    {
        if (preprocess)
            speex_preprocess_state_destroy(preprocess);
    }

    Narrowband narrowband;
    SpeexPreprocessState* preprocess = nullptr;
    std::vector<goertzel_descriptor_t> bank;
    std::vector<Frame> frames;
    std::array<std::int16_t, frame_samples> pending{};
    std::size_t pending_count = 0;
    bool in_speech = false;
};

AnsweringMachineDetector::AnsweringMachineDetector(int sample_rate) : state_(std::make_unique<State>(sample_rate))
{
    State& s = *state_;
    s.preprocess = speex_preprocess_state_init(static_cast<int>(frame_samples), Narrowband::rate);
    if (!s.preprocess)
        throw std::runtime_error("no memory for the speech preprocessor");
    int off = 0;
    speex_preprocess_ctl(s.preprocess, SPEEX_PREPROCESS_SET_DENOISE, &off);
    speex_preprocess_ctl(s.preprocess, SPEEX_PREPROCESS_SET_AGC, &off);
    speex_preprocess_ctl(s.preprocess, SPEEX_PREPROCESS_SET_DEREVERB, &off);
    for (int hz = beep_low_hz; hz <= beep_high_hz; hz += coarse_step_hz) {
        goertzel_descriptor_t d;
        make_goertzel_descriptor(&d, static_cast<float>(hz), static_cast<int>(frame_samples));
        s.bank.push_back(d);
    }
}

AnsweringMachineDetector::~AnsweringMachineDetector() = default;

void AnsweringMachineDetector::feed(const std::int16_t* samples, std::size_t count)
{
    state_->narrowband.feed(samples, count,
                            [this](const std::int16_t* narrow, std::size_t n) { analyse(narrow, n); });
}

void AnsweringMachineDetector::analyse(const std::int16_t* samples, std::size_t count)
{
    State& s = *state_;
    while (count > 0) {
        const std::size_t n = std::min(count, frame_samples - s.pending_count);
        std::copy_n(samples, n, s.pending.begin() + static_cast<std::ptrdiff_t>(s.pending_count));
        s.pending_count += n;
        samples += n;
        count -= n;
        if (s.pending_count == frame_samples) {
            analyse_frame(s.pending.data());
            s.pending_count = 0;
        }
    }
}

namespace {

// Share of the frame's energy that a tone of `hz` holds: 1 for a pure
// sine at that frequency. SpanDSP's float Goertzel gives N²A²/2 for a sine
// of amplitude A, whose energy over N samples is NA²/2.
double share_at(const std::int16_t* frame, double energy, goertzel_descriptor_t& d)
{
    goertzel_state_t g;
    goertzel_init(&g, &d);
    goertzel_update(&g, frame, static_cast<int>(frame_samples));
    return goertzel_result(&g) / (static_cast<double>(frame_samples) * energy);
}

} // namespace

void AnsweringMachineDetector::analyse_frame(const std::int16_t* frame)
{
    State& s = *state_;
    Frame f;
    double energy = 0.0;
    for (std::size_t i = 0; i < frame_samples; ++i)
        energy += static_cast<double>(frame[i]) * frame[i];
    f.level = level_db(energy);

    std::array<std::int16_t, frame_samples> copy;
    std::copy_n(frame, frame_samples, copy.begin());
    // SpeexDSP's own VAD switch only applies these two thresholds to its
    // speech probability (and warns on stderr that it does); the same
    // hysteresis is applied here to the probability itself.
    speex_preprocess_run(s.preprocess, copy.data());
    int probability = 0;
    speex_preprocess_ctl(s.preprocess, SPEEX_PREPROCESS_GET_PROB, &probability);
    s.in_speech = probability >= (s.in_speech ? speech_continue_percent : speech_start_percent);
    f.voice = s.in_speech;

    if (f.level >= tone_floor_db) {
        double best_share = 0.0;
        int best_hz = 0;
        for (std::size_t k = 0; k < s.bank.size(); ++k) {
            const double share = share_at(frame, energy, s.bank[k]);
            if (share > best_share) {
                best_share = share;
                best_hz = beep_low_hz + static_cast<int>(k) * coarse_step_hz;
            }
        }
        if (best_share >= candidate_share) {
            for (int hz = best_hz - fine_span_hz; hz <= best_hz + fine_span_hz; ++hz) {
                goertzel_descriptor_t d;
                make_goertzel_descriptor(&d, static_cast<float>(hz), static_cast<int>(frame_samples));
                const double share = share_at(frame, energy, d);
                if (share > best_share) {
                    best_share = share;
                    f.hz = hz;
                }
            }
            if (f.hz == 0.0)
                f.hz = best_hz;
            f.tonal = best_share >= tone_share && f.hz >= beep_low_hz && f.hz <= beep_high_hz;
        }
    }
    s.frames.push_back(f);
}

std::optional<MachineAnswer> AnsweringMachineDetector::judge() const
{
    const std::vector<Frame>& frames = state_->frames;
    const int n = static_cast<int>(frames.size());
    if (n == 0)
        return std::nullopt;

    // Speech counts only well above the line's own noise, and never a tone.
    std::vector<double> levels;
    for (const Frame& f : frames)
        levels.push_back(f.level);
    std::nth_element(levels.begin(), levels.begin() + n / 10, levels.end());
    const double gate = std::max(levels[static_cast<std::size_t>(n / 10)] + speech_above_floor_db, speech_floor_db);
    std::vector<bool> speech(frames.size());
    for (int i = 0; i < n; ++i)
        speech[i] = frames[i].voice && !frames[i].tonal && frames[i].level >= gate;

    // The beep.
    int spoken = 0;
    for (int i = 0; i < n;) {
        if (!frames[i].tonal) {
            spoken += speech[i];
            ++i;
            continue;
        }
        double sum = frames[i].hz;
        int j = i + 1;
        while (j < n && frames[j].tonal && std::abs(frames[j].hz - sum / (j - i)) <= beep_drift_hz)
            sum += frames[j++].hz;
        const int length = j - i;
        // A held note of hold music is as pure as a beep, but other notes
        // come right before or after it; a machine falls silent to record.
        bool alone = true;
        for (int k = std::max(0, i - beep_alone_frames); k < std::min(n, j + beep_alone_frames); ++k)
            if (frames[k].tonal && (k < i - beep_edge_frames || k >= j + beep_edge_frames))
                alone = false;
        if (alone && length >= beep_min_frames && length <= beep_max_frames && spoken >= speech_before_beep_frames)
            return MachineAnswer{MachineAnswer::Cue::Beep, static_cast<int>(std::lround(sum / length)),
                                 i * frame_seconds};
        i = j;
    }

    // The greeting.
    int first = 0;
    while (first < n && !speech[first])
        ++first;
    if (first == n || first * frame_seconds > greeting_start_limit)
        return std::nullopt;
    int last = first;
    for (int i = first; i < n && i - last <= greeting_pause_frames; ++i)
        if (speech[i])
            last = i;
    const int length = last - first + 1;
    if (length >= greeting_min_frames)
        return MachineAnswer{MachineAnswer::Cue::Greeting, 0, length * frame_seconds};
    return std::nullopt;
}

std::optional<MachineAnswer> AnsweringMachineDetector::scan(const std::string& wavfile, double from_seconds)
{
    WavReader reader(utf8_path(wavfile));
    AnsweringMachineDetector detector(reader.rate());
    auto skip = static_cast<std::size_t>(std::max(0.0, from_seconds) * reader.rate());
    std::vector<std::int16_t> block;
    while (reader.read(block, file_block) > 0) {
        const std::size_t dropped = std::min(skip, block.size());
        skip -= dropped;
        if (dropped < block.size())
            detector.feed(block.data() + dropped, block.size() - dropped);
    }
    return detector.judge();
}

} // namespace speech
