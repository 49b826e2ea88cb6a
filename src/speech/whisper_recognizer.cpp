#include "speech/whisper_recognizer.h"

#include "speech/resampler.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace speech {

namespace {

constexpr int rate = WhisperTranscriber::sample_rate;
constexpr std::size_t frame = rate / 50;                  // 20 ms, the step of the pause search
constexpr std::size_t pause_frames = 30;                  // 0.6 s of quiet ends an utterance
constexpr std::size_t longest = 28 * rate;                // an utterance is cut before Whisper's 30 s
constexpr std::size_t partial_step = rate;                // new audio before the current one is heard again
constexpr float quietest_sound = 0.003f;                  // RMS, about -50 dBFS
constexpr float quiet_below_peak = 0.1f;                  // 20 dB below the loudest frame

class WhisperRecognizer : public Recognizer {
public:
    WhisperRecognizer(std::shared_ptr<const WhisperTranscriber> transcriber, int input_rate)
        : transcriber_(std::move(transcriber)), resampler_(input_rate, rate)
    {
    }

    void accept(const std::int16_t* samples, std::size_t count) override
    {
        if (finished_)
            throw SpeechError("audio fed after the end of the recording");
        resampler_.feed(samples, count, [&](const std::int16_t* s, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i)
                audio_.push_back(static_cast<float>(s[i]) / 32768.0f);
        });
        while ((levels_.size() + 1) * frame <= audio_.size()) {
            const std::size_t start = levels_.size() * frame;
            float sum = 0.0f;
            for (std::size_t i = start; i < start + frame; ++i)
                sum += audio_[i] * audio_[i];
            levels_.push_back(std::sqrt(sum / frame));
            peak_ = std::max(peak_, levels_.back());
        }
    }

    std::string settled_text() override
    {
        if (!finished_) {
            while (const std::optional<std::size_t> end = next_utterance_end()) {
                settled_ += hear(settled_until_, *end);
                settled_until_ = *end;
            }
        }
        return settled_;
    }

    std::string partial_text() override
    {
        const std::string settled = settled_text();
        if (finished_)
            return settled;
        if (partial_from_ != settled_until_ || audio_.size() >= partial_heard_ + partial_step) {
            partial_ = hear(settled_until_, audio_.size());
            partial_from_ = settled_until_;
            partial_heard_ = audio_.size();
        }
        return settled + partial_;
    }

    std::string final_text() override
    {
        if (!finished_) {
            finished_ = true;
            while (settled_until_ < audio_.size()) {
                std::size_t end = audio_.size();
                if (end - settled_until_ > longest)
                    end = cut_before(settled_until_ + longest);
                settled_ += hear(settled_until_, end);
                settled_until_ = end;
            }
        }
        return settled_;
    }

private:
    bool quiet(std::size_t f) const { return levels_[f] < std::max(quietest_sound, peak_ * quiet_below_peak); }

    // Where the first utterance after the settled audio ends: the middle of
    // the first long enough pause that follows sound, or a cut once it runs
    // too long. None while it may still go on.
    std::optional<std::size_t> next_utterance_end() const
    {
        const std::size_t first = settled_until_ / frame;
        bool sound = false;
        std::size_t run = 0;
        for (std::size_t f = first; f < levels_.size(); ++f) {
            if (!quiet(f)) {
                sound = true;
                run = 0;
                continue;
            }
            if (sound && ++run == pause_frames)
                return (f + 1 - pause_frames / 2) * frame;
        }
        if (audio_.size() - settled_until_ > longest)
            return cut_before(settled_until_ + longest);
        return std::nullopt;
    }

    // The quietest frame of the last 5 s before `limit`: the least harm
    // done by a cut inside speech.
    std::size_t cut_before(std::size_t limit) const
    {
        const std::size_t last = std::min(limit / frame, levels_.size());
        const std::size_t first = last > 250 ? last - 250 : 0;
        if (first >= last)
            return limit;
        std::size_t best = last - 1;
        for (std::size_t f = first; f < last; ++f) {
            if (levels_[f] < levels_[best])
                best = f;
        }
        return std::max((best + 1) * frame, settled_until_ + frame);
    }

    // The words of audio_[from, to); nothing for a stretch without sound.
    std::string hear(std::size_t from, std::size_t to) const
    {
        to = std::min(to, audio_.size());
        if (from >= to)
            return {};
        bool sound = false;
        for (std::size_t f = from / frame; f < levels_.size() && f * frame < to && !sound; ++f)
            sound = !quiet(f);
        if (!sound)
            return {};
        return transcriber_->transcribe(std::span<const float>(audio_).subspan(from, to - from));
    }

    std::shared_ptr<const WhisperTranscriber> transcriber_;
    Resampler resampler_;
    std::vector<float> audio_;    // everything fed, at 16 kHz
    std::vector<float> levels_;   // RMS of every whole frame
    float peak_ = 0.0f;
    std::string settled_;
    std::size_t settled_until_ = 0;
    std::string partial_;
    std::size_t partial_from_ = 0;
    std::size_t partial_heard_ = 0;
    bool finished_ = false;
};

} // namespace

std::unique_ptr<Recognizer> make_whisper_recognizer(std::shared_ptr<const WhisperTranscriber> transcriber,
                                                    float sample_rate)
{
    const long input_rate = std::lround(sample_rate);
    if (input_rate < 8000 || input_rate > 192000)
        throw SpeechError("speech recogniser not created for " + std::to_string(input_rate) + " Hz");
    try {
        return std::make_unique<WhisperRecognizer>(std::move(transcriber), static_cast<int>(input_rate));
    } catch (const std::runtime_error& e) {
        throw SpeechError(std::string("speech recogniser not created: ") + e.what());
    }
}

} // namespace speech
