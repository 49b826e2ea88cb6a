/*
 * Makes speech files by running one shell chain: a synthesiser writes a raw file, sox filters and
 * pads it, noise is mixed in on request, and the result is moved into the cache. speak then copies
 * the cached file to the caller, so a repeated request runs no synthesiser. unavailable checks
 * beforehand for the tools and the voice data that the chain needs.
 */
#include "support/spoken_audio.h"

#include "support/host_shell.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace spoken {

namespace {

const char* const jtalk_dictionary = "/var/lib/mecab/dic/open-jtalk/naist-jdic";
const char* const jtalk_voice = "/usr/share/hts-voice/nitech-jp-atr503-m001/nitech_jp_atr503_m001.htsvoice";

// Single quotes keep the shell from expanding anything; a quote inside closes the string, adds an
// escaped quote and reopens it: it's becomes 'it'\''s'.
std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

fs::path cache_directory()
{
    return fs::path(BRENVIK_SPOKEN_CACHE);
}

} // namespace

const std::vector<Voice>& voices()
{
    static const std::vector<Voice> all{
        {"jtalk", false, 1.0, 0.0, 0.55},
        {"jtalk_fast_high", false, 1.25, 3.0, 0.50},
        {"jtalk_slow_low_deep", false, 0.85, -3.0, 0.60},
        {"espeak", true},
    };
    return all;
}

std::string unavailable()
{
    std::string missing;
    if (host_shell("command -v open_jtalk >/dev/null && command -v espeak-ng >/dev/null && "
                   "command -v sox >/dev/null") != 0)
        missing = "open_jtalk, espeak-ng or sox not installed";
    // With an error code, exists reports false instead of throwing.
    std::error_code ec;
    if (missing.empty() && (!fs::exists(jtalk_dictionary, ec) || !fs::exists(jtalk_voice, ec)))
        missing = std::string("Open JTalk's dictionary or voice missing (") + jtalk_voice +
                  ", Debian contrib: scripts/setup installs it)";
    return missing;
}

void speak(const std::string& text, const Voice& voice, bool noisy, const fs::path& file, double pause)
{
    // Whatever the caller can vary is in the key. The fixed settings of the commands below are
    // not, so a change to them reaches only files not yet cached.
    const std::string key = text + "|" + voice.name + "|" + std::to_string(voice.espeak) + "|" +
                            std::to_string(voice.speed) + "|" + std::to_string(voice.half_tones) + "|" +
                            std::to_string(voice.alpha) + "|" + std::to_string(noisy) + "|" + std::to_string(pause);
    const fs::path cached = cache_directory() / (std::to_string(std::hash<std::string>{}(key)) + ".wav");
    std::error_code ec;
    if (!fs::exists(cached, ec)) {
        fs::create_directories(cache_directory());
        const std::string stem = (cache_directory() / ("." + std::to_string(std::hash<std::string>{}(key)))).string();
        const std::string raw = stem + ".raw.wav";
        const std::string line = stem + ".line.wav";
        const std::string out = stem + ".out.wav";
        std::string command;
        if (voice.espeak) {
            // The default speed of 1.0 gives 160 words a minute.
            command = "espeak-ng -v ja -s " + std::to_string(static_cast<int>(160 * voice.speed)) + " -w " +
                      quoted(raw) + " " + quoted(text);
        } else {
            const std::string input = stem + ".txt";
            std::ofstream(input, std::ios::binary) << text << "\n";
            command = "open_jtalk -x " + std::string(jtalk_dictionary) + " -m " + jtalk_voice + " -r " +
                      std::to_string(voice.speed) + " -fm " + std::to_string(voice.half_tones) + " -a " +
                      std::to_string(voice.alpha) + " -ow " + quoted(raw) + " " + quoted(input);
        }
        const std::string pad = std::to_string(pause);
        // The band of a telephone line at its rate, a little below full scale.
        command += " && sox " + quoted(raw) + " -r 8000 -c 1 -b 16 " + quoted(line) +
                   " sinc 300-3400 norm -6 pad " + pad + " " + pad;
        if (noisy) {
            // The inner sox reads the padded line only for its length and replaces its sound with
            // noise, which therefore covers the pauses too. Explicit volumes of 1 stop -m from
            // halving both inputs.
            command += " && sox -m -v 1 " + quoted(line) + " -v 1 \"|sox " + quoted(line) +
                       " -p synth whitenoise vol 0.006 sinc 300-3400\" -b 16 " + quoted(out);
        } else {
            command += " && cp " + quoted(line) + " " + quoted(out);
        }
        // The && chain reaches this move only when every step succeeded, and it stays within one
        // directory, so a failed run leaves nothing under the cached name.
        command += " && mv " + quoted(out) + " " + quoted(cached.string());
        const int status = host_shell(command);
        // Runs after a failure too; ec absorbs errors, and espeak-ng has no .txt to remove.
        for (const std::string& temporary : {raw, line, out, stem + ".txt"})
            fs::remove(temporary, ec);
        if (status != 0)
            throw std::runtime_error("speech not made (exit " + std::to_string(status) + "): " + command);
    }
    fs::copy_file(cached, file, fs::copy_options::overwrite_existing);
}

} // namespace spoken
