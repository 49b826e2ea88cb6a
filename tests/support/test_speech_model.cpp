#include "support/test_speech_model.h"

#include <cstdlib>

class TestRecognizer : public speech::Recognizer {
public:
    TestRecognizer(TestSpeechModel& model, std::string transcript)
        : model_(model), transcript_(std::move(transcript))
    {
    }

    void accept(const std::int16_t* samples, std::size_t count) override
    {
        model_.fed(count);
        for (std::size_t i = 0; i < count && !heard_sound_; ++i)
            heard_sound_ = std::abs(samples[i]) > 300;
    }

    std::string settled_text() override { return {}; }

    std::string partial_text() override { return final_text(); }

    std::string final_text() override { return heard_sound_ ? transcript_ : ""; }

private:

    TestSpeechModel& model_;
    const std::string transcript_;
    bool heard_sound_ = false;
};

TestSpeechModel::TestSpeechModel(std::string transcript) : transcript_(std::move(transcript))
{
}

std::unique_ptr<speech::Recognizer> TestSpeechModel::new_recognizer(float sample_rate)
{
    {
        std::lock_guard lock(mutex_);
        ++recognizers_;
        last_sample_rate_ = sample_rate;
    }
    return std::make_unique<TestRecognizer>(*this, transcript_);
}

int TestSpeechModel::recognizers() const
{
    std::lock_guard lock(mutex_);
    return recognizers_;
}

float TestSpeechModel::last_sample_rate() const
{
    std::lock_guard lock(mutex_);
    return last_sample_rate_;
}

std::vector<std::size_t> TestSpeechModel::block_sizes() const
{
    std::lock_guard lock(mutex_);
    return block_sizes_;
}

void TestSpeechModel::fed(std::size_t count)
{
    std::lock_guard lock(mutex_);
    block_sizes_.push_back(count);
}
