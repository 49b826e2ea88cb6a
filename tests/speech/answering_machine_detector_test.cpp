/*
 * Synthesises phone answers, writes them as recording.wav and checks whether the detector's scan
 * reports a machine, by a beep or by a long greeting, or nothing for a person. Signals are
 * assembled at 8 kHz from speech, tones and silence; judge then passes them through
 * clips::as_recorded before scanning. One test measures hit rates over a labelled set, the others
 * fix single limits such as tone length, pitch, start time and loudness. Tests that need speech
 * are skipped when the speech tools give no samples.
 */
#include "speech/answering_machine_detector.h"
#include "support/answer_clips.h"
#include "support/audio_fixture.h"
#include "support/temp_work_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <numbers>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace {

using Samples = std::vector<int16_t>;
using speech::AnsweringMachineDetector;
using speech::MachineAnswer;

// The rate at which signals are put together, so sample counts divided by it are seconds. judge
// hands them on to be written at clips::kRate.
constexpr int kNarrow = 8000;

// Takes the first part by value and appends to that copy, so calls can be nested and the caller's
// samples stay as they were.
Samples then(Samples first, const Samples& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

Samples quiet(double seconds) { return audio::silence(seconds, kNarrow); }

Samples tone(double hz, double seconds) { return audio::tone(hz, seconds, 0.25, kNarrow); }

// Two tones at once, as a DTMF digit.
Samples dual_tone(double low, double high, double seconds)
{
    // Each tone has amplitude 0.15, so the sum peaks near 0.30 of full scale and fits int16_t.
    // Equal length and rate give both vectors the same size, which the shared index relies on.
    Samples a = audio::tone(low, seconds, 0.15, kNarrow);
    const Samples b = audio::tone(high, seconds, 0.15, kNarrow);
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = static_cast<int16_t>(a[i] + b[i]);
    return a;
}

// A tone whose pitch swings ±30 Hz five times a second: a ring tone or a
// sung note, not a beep.
Samples warble(double hz, double seconds)
{
    Samples out(static_cast<size_t>(seconds * kNarrow));
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kNarrow;
        // The phase is summed step by step because the pitch changes: multiplying the momentary
        // pitch by the elapsed time would make the swing grow with t. For 1000 Hz the pitch stays
        // between 970 and 1030 Hz.
        phase += 2 * std::numbers::pi * (hz + 30.0 * std::sin(2 * std::numbers::pi * 5.0 * t)) / kNarrow;
        out[i] = static_cast<int16_t>(0.25 * 32767 * std::sin(phase));
    }
    return out;
}

// Hold music of pure notes: each as steady as a beep, one after another.
Samples melody()
{
    Samples out;
    // Each 0.3 s note would pass as a beep by its length and pitch alone; what must rule it out is
    // the next note following at once.
    for (double hz : {523.0, 587.0, 659.0, 698.0, 784.0, 659.0})
        out = then(out, tone(hz, 0.3));
    return out;
}

// Overwrites recording.wav in the current directory, so callers need the fixture's TempWorkDir.
// from_seconds goes to the scan unchanged and marks where listening begins.
std::optional<MachineAnswer> judge(const Samples& narrowband, double from_seconds = 0.0)
{
    audio::write_wav("recording.wav", clips::as_recorded(narrowband, -55.0, false, 7), clips::kRate);
    return AnsweringMachineDetector::scan("recording.wav", from_seconds);
}

// Reads beep_hz only for the beep cue; for a greeting, seconds is worded as a length, for a beep
// as a position.
std::string describe(const std::optional<MachineAnswer>& found)
{
    if (!found)
        return "person";
    if (found->cue == MachineAnswer::Cue::Beep)
        return "beep " + std::to_string(found->beep_hz) + " Hz at " + std::to_string(found->seconds) + " s";
    return "greeting of " + std::to_string(found->seconds) + " s";
}

// Gives each test a working directory of its own, since the recordings have fixed names.
class AnsweringMachineDetectorTest : public testing::Test {
protected:
    // A person's "はい、もしもし"; empty when the tools are missing.
    Samples hello()
    {
        return clips::spoken("はい、もしもし", 170, "speech");
    }

    TempWorkDir dir;
};

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would
// leave only the helper and the test would go on with empty samples. The do/while makes it a
// single statement.
#define SKIP_WITHOUT_SPEECH(samples)                                                    \
    do {                                                                                \
        if ((samples).empty())                                                          \
            GTEST_SKIP() << "espeak-ng and sox are needed (scripts/setup installs them)"; \
    } while (0)

// Machines with and without a beep and people answering once or twice,
// spoken by espeak-ng and sent through G.711 with line noise. The one goal
// that may never slip: no person is taken for a machine.
TEST_F(AnsweringMachineDetectorTest, LabelledAnswersAreJudgedWithoutTakingAPersonForAMachine)
{
    const std::vector<clips::Clip> set = clips::labelled_set(clips::Size::Small, "clips");
    SKIP_WITHOUT_SPEECH(set);

    int beeps = 0, beeps_found = 0, greetings = 0, greetings_found = 0, people = 0;
    // Missed machines are only collected here, as the limits at the end tolerate some; a person
    // taken for a machine fails at once.
    std::ostringstream misses;
    for (const clips::Clip& clip : set) {
        audio::write_wav("recording.wav", clip.samples, clips::kRate);
        const auto found = AnsweringMachineDetector::scan("recording.wav");
        if (!clip.machine) {
            ++people;
            EXPECT_FALSE(found) << clip.name << " was taken for a machine: " << describe(found);
        } else if (clip.beep_hz) {
            ++beeps;
            // A clip with a beep counts as found only by its beep. If the detector reports it as a
            // greeting, it still goes into the misses.
            const bool by_beep = found && found->cue == MachineAnswer::Cue::Beep;
            beeps_found += by_beep;
            if (by_beep)
                EXPECT_NEAR(found->beep_hz, clip.beep_hz, 3) << clip.name;
            else
                misses << " " << clip.name << " (" << describe(found) << ")";
        } else {
            ++greetings;
            // Without a beep in the clip, either cue counts as a hit.
            greetings_found += found.has_value();
            if (!found)
                misses << " " << clip.name;
        }
    }
    std::cout << "machines with a beep: " << beeps_found << " of " << beeps << "; without: " << greetings_found
              << " of " << greetings << "; people: " << people << ", none taken for a machine\n";
    // Compared as whole numbers to avoid division: of 40 beeps, 38 pass (3800 against 3800) and 37
    // do not.
    EXPECT_GE(beeps_found * 100, beeps * 95) << "missed:" << misses.str();
    EXPECT_GE(greetings_found * 100, greetings * 80) << "missed:" << misses.str();
}

// The maker receives the spoken hello so that it can place its signal after the words; cases
// without speech ignore it.
struct SignalCase {
    const char* name;
    std::function<Samples(const Samples& hello)> make;
    int beep_hz;   // 0: no machine may be found
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

// Adds the parameter to the existing fixture, which keeps hello() and the working directory.
class AnsweringMachineSignals : public AnsweringMachineDetectorTest,
                                public testing::WithParamInterface<SignalCase> {};

// What makes a beep: one steady tone in the voice band, 0.1 to 2 s long,
// after someone spoke.
TEST_P(AnsweringMachineSignals, OnlyASteadySingleToneAfterSpeechIsABeep)
{
    const SignalCase& c = GetParam();
    const Samples words = hello();
    SKIP_WITHOUT_SPEECH(words);
    const auto found = judge(c.make(words));
    if (!c.beep_hz) {
        EXPECT_FALSE(found) << describe(found);
        return;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(found->cue, MachineAnswer::Cue::Beep);
    EXPECT_NEAR(found->beep_hz, c.beep_hz, 1);
    // The words end at 0.5 s plus their length and the signal starts 0.3 s later. With 1 s of
    // speech the bound is 1.45 s and the tone starts at 1.8 s, so a beep reported within the words
    // fails.
    EXPECT_GT(found->seconds, 0.5 + static_cast<double>(words.size()) / kNarrow - 0.05);
}

// Half a second of quiet, the words, a 0.3 s pause, the signal, then 2 s of quiet so that the
// signal ends before the recording does.
Samples after_hello(const Samples& hello, const Samples& signal)
{
    return then(then(then(then(quiet(0.5), hello), quiet(0.3)), signal), quiet(2.0));
}

// The cases sit on both sides of each limit: 0.12 s and 1.9 s pass while 0.04 s and 3.0 s do not,
// and 437 Hz and 2400 Hz pass while 200 Hz and 2800 Hz do not. In the hang-up case the file ends
// with the tone, so no silence marks its end.
INSTANTIATE_TEST_SUITE_P(
    Signals, AnsweringMachineSignals,
    testing::Values(
        SignalCase{"Beep1000HzAfterSpeech", [](const Samples& h) { return after_hello(h, tone(1000, 0.5)); }, 1000},
        SignalCase{"ShortBeep437Hz", [](const Samples& h) { return after_hello(h, tone(437, 0.12)); }, 437},
        SignalCase{"LongBeep2400Hz", [](const Samples& h) { return after_hello(h, tone(2400, 1.9)); }, 2400},
        SignalCase{"BeepCutByTheHangUp",
                   [](const Samples& h) { return then(then(then(quiet(0.5), h), quiet(0.3)), tone(850, 0.3)); }, 850},
        SignalCase{"HoldMelody", [](const Samples& h) { return after_hello(h, melody()); }, 0},
        SignalCase{"BeepWithoutSpeech", [](const Samples&) { return then(then(quiet(1.0), tone(1000, 0.5)), quiet(3.0)); },
                   0},
        SignalCase{"ToneTooLong", [](const Samples& h) { return after_hello(h, tone(1000, 3.0)); }, 0},
        SignalCase{"ToneTooShort", [](const Samples& h) { return after_hello(h, tone(1000, 0.04)); }, 0},
        SignalCase{"ToneBelowBand", [](const Samples& h) { return after_hello(h, tone(200, 0.5)); }, 0},
        SignalCase{"ToneAboveBand", [](const Samples& h) { return after_hello(h, tone(2800, 0.5)); }, 0},
        SignalCase{"DtmfDigit", [](const Samples& h) { return after_hello(h, dual_tone(770, 1336, 0.5)); }, 0},
        SignalCase{"WarblingTone", [](const Samples& h) { return after_hello(h, warble(1000, 1.0)); }, 0},
        SignalCase{"SpeechThenSilence", [](const Samples& h) { return then(then(quiet(0.5), h), quiet(5.0)); }, 0},
        SignalCase{"Silence", [](const Samples&) { return quiet(7.0); }, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A greeting counts from the answer: speech that starts late, or that
// belongs to what was heard before the answer, does not make a machine.
TEST_F(AnsweringMachineDetectorTest, GreetingMustStartSoonAfterTheAnswer)
{
    const Samples greeting = clips::spoken("おかけになったでんわをおよびしましたが、おでになりません。", 150, "speech");
    SKIP_WITHOUT_SPEECH(greeting);
    const double length = static_cast<double>(greeting.size()) / kNarrow;
    // Guards the checks below: a voice that spoke faster could make the greeting too short to
    // count, and the test would then fail for the wrong reason.
    ASSERT_GT(length, 3.5);

    const auto soon = judge(then(then(quiet(0.5), greeting), quiet(1.0)));
    ASSERT_TRUE(soon) << "a greeting of " << length << " s";
    EXPECT_EQ(soon->cue, MachineAnswer::Cue::Greeting);
    EXPECT_GT(soon->seconds, 3.0);
    // Bounded by the greeting's own length, not by its end in the file, which lies 0.5 s later.
    EXPECT_LT(soon->seconds, length + 0.1);

    // Differs from the accepted recording only in the silence before the greeting, 3.0 s in place
    // of 0.5 s.
    EXPECT_FALSE(judge(then(then(quiet(3.0), greeting), quiet(1.0)))) << "a late start";

    // The same greeting heard as early media, then a person's answer.
    const Samples heard = then(then(then(quiet(0.3), greeting), quiet(0.5)), then(hello(), quiet(3.0)));
    EXPECT_TRUE(judge(heard));
    // The greeting ends at 0.3 s plus its length and the hello starts 0.5 s after that. Listening
    // begins 0.3 s into this pause, so the greeting is left out and the whole hello is heard.
    EXPECT_FALSE(judge(heard, 0.3 + length + 0.3));
}

// Our announcement can come back from the far end as a faint echo: a
// person answering over it is still a person.
TEST_F(AnsweringMachineDetectorTest, FaintEchoOfOurAnnouncementIsNoGreeting)
{
    const Samples words = hello();
    Samples echo = clips::spoken("ただいま、でんわにでることができません。おなまえとごようけんをどうぞ。", 170, "speech");
    SKIP_WITHOUT_SPEECH(echo);
    // More than 4 s of speech, longer than the greeting length asked for above, so only its
    // faintness can keep it from counting.
    ASSERT_GT(echo.size(), 4u * kNarrow);
    // Starts at 1 so that the scaling below cannot divide by zero.
    int loudest = 1;
    for (int16_t s : echo)
        loudest = std::max(loudest, std::abs(static_cast<int>(s)));
    Samples heard = then(then(quiet(0.4), words), quiet(6.0));
    // The echo begins at sample 1600, which is 0.2 s, and the hello at 0.4 s, so the two overlap.
    // Scaling by the loudest sample puts the peak at 0.02 of full scale, about 655, whatever level
    // the voice was made at.
    for (size_t i = 0; i < echo.size() && i + 1600 < heard.size(); ++i)
        heard[i + 1600] = static_cast<int16_t>(heard[i + 1600] + echo[i] * (0.02 * 32767.0 / loudest));   // -34 dBFS at its peaks
    EXPECT_FALSE(judge(heard)) << describe(judge(heard));
}

TEST_F(AnsweringMachineDetectorTest, FileThatIsNoWavIsAnError)
{
    TempWorkDir::write_file("recording.wav", "not a wav file at all");
    // Content that cannot be read and a path that does not exist both throw, so neither can be
    // mistaken for the empty result that means a person.
    EXPECT_THROW(AnsweringMachineDetector::scan("recording.wav"), std::runtime_error);
    EXPECT_THROW(AnsweringMachineDetector::scan("missing.wav"), std::runtime_error);
}

} // namespace
