/*
 * Plays back a scripted transcript instead of recognising speech. Each recognizer gets a copy of
 * the model's utterances and reveals them by how much audio it was fed, while reporting every
 * block size back to the model for tests to read.
 */
#include "support/test_speech_model.h"

#include <cstdlib>

class TestRecognizer : public speech::Recognizer {
public:
    // Keeps a reference to the model, which must outlive it.
    TestRecognizer(TestSpeechModel& model, std::vector<TestSpeechModel::Utterance> utterances, float sample_rate)
        : model_(model), utterances_(std::move(utterances)), sample_rate_(sample_rate)
    {
    }

    void accept(const std::int16_t* samples, std::size_t count) override
    {
        model_.fed(count);
        fed_ += count;
        // Once a sample exceeds 300 either way the flag stays set; quieter audio yields no text at
        // all.
        for (std::size_t i = 0; i < count && !heard_sound_; ++i)
            heard_sound_ = std::abs(samples[i]) > 300;
    }

    std::string settled_text() override
    {
        std::string text;
        for (const auto& u : utterances_) {
            // The first unsettled utterance hides those after it. At 8000 Hz, settles_after 1.5
            // needs 12000 samples; a negative value never settles.
            if (!heard_sound_ || u.settles_after < 0 || fed_ < u.settles_after * sample_rate_)
                break;
            text += u.text;
        }
        return text;
    }

    std::string partial_text() override { return final_text(); }

    std::string final_text() override
    {
        std::string text;
        if (heard_sound_) {
            for (const auto& u : utterances_)
                text += u.text;
        }
        return text;
    }

private:
    TestSpeechModel& model_;
    const std::vector<TestSpeechModel::Utterance> utterances_;
    const float sample_rate_;
    std::size_t fed_ = 0;
    bool heard_sound_ = false;
};

// With -1.0 the transcript shows up only in the partial and final text.
TestSpeechModel::TestSpeechModel(std::string transcript) : utterances_{{-1.0, std::move(transcript)}}
{
}

TestSpeechModel::TestSpeechModel(std::vector<Utterance> utterances) : utterances_(std::move(utterances))
{
}

std::unique_ptr<speech::Recognizer> TestSpeechModel::new_recognizer(float sample_rate)
{
    {
        std::lock_guard lock(mutex_);
        ++recognizers_;
        last_sample_rate_ = sample_rate;
    }
    return std::make_unique<TestRecognizer>(*this, utterances_, sample_rate);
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

// Returns a copy, so the caller can read it while recognizers go on adding blocks.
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
