#include "engine/check/early_listener.h"

#include "speech/keyword_match.h"
#include "speech/resampler.h"
#include "speech/speech_model.h"

#include <algorithm>
#include <vector>

namespace {

// As the whole recording is heard: the 16 kHz the models are made for.
constexpr int kRecogniserRate = 16000;

bool decides_early(const speech::AnnouncementClassInfo& info)
{
    return info.decides_early;
}

} // namespace

EarlyListener::EarlyListener(speech::Model& model, speech::KeywordLists keywords)
    : keywords_(std::move(keywords)), to_recogniser_(std::make_unique<speech::Resampler>(rate, kRecogniserRate)),
      recognizer_(model.new_recognizer(static_cast<float>(kRecogniserRate)))
{
}

EarlyListener::~EarlyListener() = default;

speech::AnnouncementClass EarlyListener::hear(const std::int16_t* samples, std::size_t count, double elapsed)
{
    std::vector<std::int16_t> line(samples, samples + count);
    const double due = (elapsed - late_margin) * rate;
    if (due > static_cast<double>(samples_ + line.size()))
        line.resize(static_cast<std::size_t>(due) - samples_, 0);
    if (line.empty())
        return speech::AnnouncementClass::none;
    samples_ += line.size();
    std::vector<std::int16_t> heard;
    to_recogniser_->feed(line.data(), line.size(), [&](const std::int16_t* s, std::size_t n) {
        heard.insert(heard.end(), s, s + n);
    });
    if (!heard.empty())
        recognizer_->accept(heard.data(), heard.size());
    std::string settled = recognizer_->settled_text();
    if (settled == settled_)
        return speech::AnnouncementClass::none;
    settled_ = std::move(settled);
    std::string voice_text = settled_;
    std::erase(voice_text, ' ');
    return speech::match_keyword_lists(keywords_, voice_text, decides_early);
}

std::string EarlyListener::finish(const std::int16_t* samples, std::size_t count)
{
    samples_ += count;
    std::vector<std::int16_t> heard;
    to_recogniser_->feed(samples, count, [&](const std::int16_t* s, std::size_t n) {
        heard.insert(heard.end(), s, s + n);
    });
    if (!heard.empty())
        recognizer_->accept(heard.data(), heard.size());
    return recognizer_->final_text();
}
