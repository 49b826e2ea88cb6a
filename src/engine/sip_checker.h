#pragma once

#include "data/check_result.h"
#include "engine/sip_line.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

class SettingsManager;

namespace speech {
class Model;
class SharedModel;
}

namespace voip {
class AudioMediaPlayer;
class AudioMediaRecorder;
class Call;
class Endpoint;
}

// Limits of a number check that tests shorten; the program uses the defaults.
struct CheckTiming {
    std::chrono::milliseconds poll{50};
    // A call that never rings, plays early media or answers is given up this
    // long after the ring timeout.
    std::chrono::milliseconds no_progress_grace{30000};
    std::chrono::milliseconds recorder_close_pause{500};
};

// Checks one number on one registered line: places the call, follows it by
// polling every 50 ms, records what the far end plays from the first 183 or
// 200, plays the announcement to a callee who answers, hangs up when a timer
// runs out, transcribes the recording, listens in it for a fax or modem
// answer tone and turns what it saw into a verdict.
// One checker per number, on the worker thread of its line.
class SipChecker {
public:
    using Timing = CheckTiming;

    static constexpr int record_seconds = 7;   // early-media limit; announcement length when unknown
    static constexpr const char* announce_file = "sounds/announce.wav";
    static constexpr const char* recording_dir = "recordings";

    // Takes the process's speech model (loaded at the first checker);
    // throws speech::SpeechError when it cannot be loaded.
    SipChecker(voip::Endpoint& ep, std::shared_ptr<SipLine> line, speech::SharedModel& speech_model,
               Timing timing = {});
    ~SipChecker();
    SipChecker(const SipChecker&) = delete;
    SipChecker& operator=(const SipChecker&) = delete;

    void register_thread();

    // The number without blanks, hyphens, dashes and quotes.
    static std::string normalize_number(const std::string& number);

    // Always returns a verdict once the call is being placed. Reading the
    // settings file for the ring timeout comes first: when that fails the
    // failure reaches the caller and no call is placed. `settings` (the
    // shared store) only gives the keyword lists, fax_tone_detection and
    // machine_detection, and may be null.
    CheckResult check_number(const std::string& number, const SettingsManager* settings);

    // Transcribes `wavfile` and matches the keyword lists of `settings`;
    // sets voice_text. Throws only when the size of the file cannot be read.
    std::string detect_voice_guidance(const SettingsManager* settings, const std::string& wavfile);

    const std::string& voice_text() const { return voice_text_; }

private:
    using Clock = std::chrono::steady_clock;

    void place_and_follow(CheckResult& result, const std::string& number, const SettingsManager* settings);
    void take_codes(const std::vector<int>& codes, std::size_t& seen);
    void add_code(int code);
    void start_recorder(const std::string& number);
    void start_player(const std::string& number);
    void teardown(const std::string& number);
    void apply_outcome(CheckResult& result, const std::string& number, const SettingsManager* settings);
    void close_call();
    double since_start() const;

    voip::Endpoint& ep;
    std::shared_ptr<SipLine> line;
    std::shared_ptr<speech::Model> model;
    Timing timing;

    // Per check.
    SipTimes sip_times;
    std::optional<int> last_code;
    Clock::time_point call_start_time;
    bool local_hangup = false;
    std::string voice_text_;
    bool ok_timer_started = false;
    Clock::time_point ok_timer_start_time;
    int call_timeout = 5;
    bool recording = false;
    std::string filename;
    std::shared_ptr<voip::Call> current_call;
    std::unique_ptr<voip::AudioMediaRecorder> recorder;
    std::unique_ptr<voip::AudioMediaPlayer> player;
};
