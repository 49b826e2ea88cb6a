#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Japanese speech for the tests where the hearing is the point, made by
// speech synthesisers on the host and put through the telephone band, as a
// network announcement or a person reaches us over a line.
namespace spoken {

// How a text is spoken.
struct Voice {
    std::string name;          // for test names and tables
    bool espeak = false;       // espeak-ng; otherwise Open JTalk's male voice
    double speed = 1.0;        // Open JTalk -r
    double half_tones = 0.0;   // Open JTalk -fm
    double alpha = 0.55;       // Open JTalk -a: the voice's quality
};

// Open JTalk at three speeds, pitches and qualities, and espeak-ng.
const std::vector<Voice>& voices();

// Why Japanese cannot be spoken here (a synthesiser, its voice or sox
// missing); empty when it can.
std::string unavailable();

// `text` spoken by `voice` through the band 300–3400 Hz, 16-bit mono at
// 8 kHz, with line noise about 30 dB below the speech when `noisy`, and
// `pause` seconds of silence before and after. Made once into a cache under
// the build tree and copied to `file`. Throws std::runtime_error on failure.
void speak(const std::string& text, const Voice& voice, bool noisy, const std::filesystem::path& file,
           double pause = 0.3);

} // namespace spoken
