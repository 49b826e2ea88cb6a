/*
 * Synthesises phone call openings with known labels. labelled_set chooses phrases, speeds and
 * beeps; Builder fetches each phrase through spoken, lays it out at 8 kHz with pauses and levels,
 * and passes the line to as_recorded for noise, G.711 loss and the step up to 16 kHz. The
 * variation comes from a running clip number instead of a random source, so adding or reordering
 * clips changes the ones made after them. A phrase that cannot be spoken empties the whole set, so
 * callers get no partial one.
 */
#include "answer_clips.h"

#include "audio_fixture.h"
#include "host_shell.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <stdexcept>

namespace fs = std::filesystem;

namespace clips {

namespace {

constexpr int kNarrow = 8000;
constexpr double kRecordSeconds = 7.0;   // an answered call is held 7 s without an announcement

// Greetings of answering machines and voice mail services, in kana, as
// espeak-ng reads kana far better than kanji.
const char* const kGreetings[] = {
    "ただいま、でんわにでることができません。はっしんおんのあとに、おなまえとごようけんをおはなしください。",
    "おかけになったでんわをおよびしましたが、おでになりません。",
    "はい、やまだです。ただいま、るすにしております。ごようけんをどうぞ。",
    "おでんわありがとうございます。ほんじつのえいぎょうは、しゅうりょういたしました。",
};
// Short enough that only its beep gives it away.
const char* const kShortGreeting = "ただいま、るすにしております。";

// What people say when they pick up, and what they say again when the
// caller keeps quiet.
const char* const kAnswers[] = {
    "はい", "はい、もしもし", "もしもし", "はい、やまだです", "もしもし、たなかです", "はい、もしもし、さとうです",
};
const char* const kSecondPhrases[] = {"もしもし？", "どちらさまですか？", "はい？"};

const int kBeepHz[] = {400, 600, 850, 1000, 1400, 2000};

// The shell expands nothing inside single quotes, so only the quote itself needs care: it closes
// the string, adds an escaped quote and opens a new string. For example, a'b becomes 'a'\''b'.
std::string shell_quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Samples pushed out of range by the gain are held at the 16-bit limits, as a plain cast would not
// keep them there.
void append(std::vector<int16_t>& out, const std::vector<int16_t>& part, double gain = 1.0)
{
    for (int16_t s : part)
        out.push_back(static_cast<int16_t>(std::clamp(s * gain, -32768.0, 32767.0)));
}

void pad(std::vector<int16_t>& out, double seconds)
{
    out.resize(out.size() + static_cast<size_t>(seconds * kNarrow), 0);
}

// Gain that brings the loudest sample to `peak` of full scale.
double gain_to(const std::vector<int16_t>& samples, double peak)
{
    // Starting at 1 keeps the division below defined for an empty or all-zero phrase. The search
    // works in int because the magnitude of -32768 does not fit in 16 bits.
    int loudest = 1;
    for (int16_t s : samples)
        loudest = std::max(loudest, std::abs(static_cast<int>(s)));
    return peak * 32767.0 / loudest;
}

// Length of a recording: 7 s, or long enough to hold a late beep.
void finish(std::vector<int16_t>& out, bool hold_all)
{
    const auto record = static_cast<size_t>(kRecordSeconds * kNarrow);
    // The tail is 6400 samples (0.8 s) and the normal length 56000. A beep line of 50000 samples
    // would reach 56400, so it is kept whole and gets the tail; one of 49000 is filled up to
    // 56000. Without hold_all the line is cut or filled to exactly 56000.
    if (hold_all && out.size() + kNarrow * 8 / 10 > record)
        out.resize(out.size() + kNarrow * 8 / 10, 0);
    else
        out.resize(record, 0);
}

// Lays out one clip per call and appends it to `out`. Both references must outlive the builder. A
// call whose speech is missing returns false and leaves the list and the clip number as they were.
struct Builder {
    const fs::path& cache;
    std::vector<Clip>& out;
    // Number of the next clip. Its remainders by 7, 4, 3 and 2 choose the settings of a machine,
    // so their combination repeats only after 84 numbers.
    unsigned seed = 1;

    bool machine(const char* greeting, int speed, int beep_hz)
    {
        const auto words = spoken(greeting, speed, cache);
        if (words.empty())
            return false;
        // With n = 5 the line starts with 0.8 s of silence, the greeting peaks at 0.25 of full
        // scale, and a beep follows after 0.3 s, lasting 0.5 s at amplitude 0.3. The noise is then
        // -43 dB and the codec A-law.
        const unsigned n = seed++;
        std::vector<int16_t> line;
        pad(line, 0.3 + 0.1 * (n % 7));
        append(line, words, gain_to(words, 0.1 + 0.15 * (n % 4)));
        if (beep_hz) {
            pad(line, 0.2 + 0.1 * (n % 4));
            append(line, audio::tone(beep_hz, 0.25 + 0.25 * (n % 4), 0.2 + 0.05 * (n % 3), kNarrow));
        }
        // Only a beep forces the line past 7 s: cutting it off would make the clip's label wrong.
        finish(line, beep_hz != 0);
        Clip clip;
        clip.name = "machine_s" + std::to_string(speed) + "_" + std::to_string(n) +
                    (beep_hz ? "_beep" + std::to_string(beep_hz) : std::string("_nobeep"));
        clip.machine = true;
        clip.beep_hz = beep_hz;
        clip.samples = as_recorded(line, -55.0 + 6.0 * (n % 3), n % 2, n);
        out.push_back(std::move(clip));
        return true;
    }

    bool person(const char* answer, int speed, const char* again)
    {
        const auto words = spoken(answer, speed, cache);
        const auto second = again ? spoken(again, speed, cache) : std::vector<int16_t>{};
        if (words.empty() || (again && second.empty()))
            return false;
        const unsigned n = seed++;
        std::vector<int16_t> line;
        pad(line, 0.2 + 0.1 * (n % 7));
        // Both phrases share the gain measured on the first, so the speaker's level is not evened
        // out between them.
        const double gain = gain_to(words, 0.1 + 0.15 * (n % 4));
        append(line, words, gain);
        if (again) {
            pad(line, 1.0 + 0.25 * (n % 5));
            append(line, second, gain);
        }
        finish(line, false);
        Clip clip;
        clip.name = "person_s" + std::to_string(speed) + "_" + std::to_string(n) + (again ? "_twice" : "_once");
        // `machine` and `beep_hz` keep their defaults, which label the clip as a person without a
        // beep.
        clip.samples = as_recorded(line, -55.0 + 6.0 * (n % 3), n % 2, n);
        out.push_back(std::move(clip));
        return true;
    }
};

} // namespace

std::vector<int16_t> spoken(const std::string& text, int speed, const fs::path& cache)
{
    fs::create_directories(cache);
    // Speed and text together form the key. std::hash promises equal results only within one run
    // of the program, so a later run may not find the same names.
    const std::string stem = "speech_" + std::to_string(speed) + "_" + std::to_string(std::hash<std::string>{}(text));
    const fs::path narrow = cache / (stem + ".wav");
    if (!fs::exists(narrow)) {
        const fs::path raw = cache / (stem + "_espeak.wav");
        // The && lets sox run only after espeak-ng has succeeded, and the exit status of the whole
        // chain decides whether there is any speech.
        const std::string command = "espeak-ng -v ja -s " + std::to_string(speed) + " -w " + shell_quoted(host_path(raw)) +
                                    " " + shell_quoted(text) + " 2>/dev/null && sox " + shell_quoted(host_path(raw)) +
                                    " -r 8000 -b 16 -c 1 " + shell_quoted(host_path(narrow)) + " 2>/dev/null";
        if (host_shell(command) != 0)
            return {};
        fs::remove(raw);
    }
    return audio::read_wav(narrow).mono();
}

// The noise goes in before the codec, so it is companded together with the speech, and resampling
// comes last because G.711 works on the 8 kHz samples.
std::vector<int16_t> as_recorded(const std::vector<int16_t>& narrowband, double noise_db, bool alaw, unsigned seed)
{
    // Line noise: the sum of four uniform draws, close enough to Gaussian.
    const double noise_rms = 32768.0 * std::pow(10.0, noise_db / 20.0);
    // Unsigned arithmetic wraps by definition, so a given seed repeats its noise exactly. The
    // multiplication spreads neighbouring seeds apart.
    unsigned state = seed * 2654435761u + 1;
    auto uniform = [&state] {
        state = state * 1103515245u + 12345u;
        // The low eight bits are dropped because they repeat after short periods in a generator of
        // this kind.
        return static_cast<double>((state >> 8) & 0xFFFF) / 65535.0 - 0.5;
    };
    std::vector<int16_t> line(narrowband.size());
    for (size_t i = 0; i < line.size(); ++i) {
        // One draw from -0.5 to 0.5 has variance 1/12 and the sum of four has 1/3, so the square
        // root of 3 brings the sum to an RMS of 1 before noise_rms scales it.
        const double noise = (uniform() + uniform() + uniform() + uniform()) * noise_rms * std::sqrt(3.0);
        line[i] = static_cast<int16_t>(std::clamp(narrowband[i] + noise, -32768.0, 32767.0));
    }
    const audio::Law law = alaw ? audio::Law::Alaw : audio::Law::Ulaw;
    line = audio::decode(audio::encode(line, law), law);

    int error = RESAMPLER_ERR_SUCCESS;
    SpeexResamplerState* resampler = speex_resampler_init(1, kNarrow, kRate, SPEEX_RESAMPLER_QUALITY_VOIP, &error);
    if (!resampler)
        throw std::runtime_error("no resampler");
    // Doubling the rate doubles the sample count; the 64 extra samples are spare room. `made` goes
    // in as the capacity and comes back as the number written, to which the buffer is then
    // trimmed.
    std::vector<int16_t> wide(line.size() * 2 + 64);
    spx_uint32_t taken = static_cast<spx_uint32_t>(line.size());
    spx_uint32_t made = static_cast<spx_uint32_t>(wide.size());
    speex_resampler_process_int(resampler, 0, line.data(), &taken, wide.data(), &made);
    speex_resampler_destroy(resampler);
    wide.resize(made);
    return wide;
}

std::vector<Clip> labelled_set(Size size, const fs::path& cache)
{
    std::vector<Clip> out;
    Builder b{cache, out};
    // Small gives 6 beeping machines, 8 silent ones and 12 people; Full gives 90, 15 and 72.
    const bool full = size == Size::Full;
    const std::vector<int> machine_speeds = full ? std::vector<int>{140, 160, 180} : std::vector<int>{150, 180};
    const std::vector<int> person_speeds = full ? std::vector<int>{150, 170, 190} : std::vector<int>{170};

    // Machines that end in a beep, every beep frequency with every greeting.
    size_t beep = 0;
    std::vector<const char*> greetings(std::begin(kGreetings), std::end(kGreetings));
    greetings.push_back(kShortGreeting);
    // The beep counter runs on across greetings. In Full each greeting takes six in a row and so
    // meets all frequencies; in Small the five greetings take the first five.
    for (int speed : full ? machine_speeds : std::vector<int>{160})
        for (const char* greeting : greetings)
            for (size_t k = 0; k < (full ? std::size(kBeepHz) : 1); ++k)
                if (!b.machine(greeting, speed, kBeepHz[beep++ % std::size(kBeepHz)]))
                    return {};
    // Adds the one frequency that the five greetings above leave out, 2000 Hz.
    if (!full && !b.machine(kGreetings[1], 180, kBeepHz[std::size(kBeepHz) - 1]))
        return {};
    // Machines that say their greeting and then wait in silence; the
    // short greeting too, which is no longer than some people's answers.
    for (int speed : machine_speeds) {
        for (const char* greeting : kGreetings)
            if (!b.machine(greeting, speed, 0))
                return {};
        if (full && !b.machine(kShortGreeting, speed, 0))
            return {};
    }
    // People: the answer alone, and then once more.
    size_t again = 0;
    for (int speed : person_speeds)
        for (const char* answer : kAnswers) {
            if (!b.person(answer, speed, nullptr))
                return {};
            if (full) {
                for (const char* second : kSecondPhrases)
                    if (!b.person(answer, speed, second))
                        return {};
            } else if (!b.person(answer, speed, kSecondPhrases[again++ % std::size(kSecondPhrases)])) {
                return {};
            }
        }
    return out;
}

}  // namespace clips
