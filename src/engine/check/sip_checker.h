#pragma once

#include "data/check_result.h"
#include "engine/check/call_follower.h"
#include "engine/check/call_recording.h"
#include "engine/check/check_conditions.h"
#include "engine/check/check_timing.h"
#include "engine/check/verdict.h"
#include "engine/lines/sip_line.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

class SettingsManager;
class SipManager;

namespace speech {
class Model;
class SharedModel;
}

namespace voip {
class Call;
class Endpoint;
}

// What one check yields: its outcome and the row. For a verdict the row
// holds it; otherwise the row holds only what was read, for the trace and
// for a row of ERROR should the number never get through.
struct CheckOutcome {
    check::Outcome outcome;
    CheckResult result;
    // The file the judged call was recorded to, as CallRecording named it;
    // empty when it recorded nothing.
    std::string recording;

    // The row of a verdict, or nothing with why in `why`.
    std::optional<CheckResult> verdict(std::string& why) &&;
};

// Checks one number on one registered line: places the call, has it
// followed (CallFollower) and recorded (CallRecording), transcribes the
// recording, listens in it for a fax or modem answer tone, and has judge()
// turn what was observed into the verdict. A 403 is checked once more
// after the line registered anew, since a registrar that forgot the line
// answers so too. One checker per number, on the worker thread of its line.
class SipChecker {
public:
    using Timing = CheckTiming;

    static constexpr int record_seconds = CallFollower::record_seconds;
    static constexpr const char* announce_file = CallFollower::announce_file;

    // Takes the process's speech model (loaded at the first checker);
    // throws speech::SpeechError when it cannot be loaded.
    SipChecker(voip::Endpoint& ep, std::shared_ptr<SipLine> line, speech::SharedModel& speech_model,
               Timing timing = {});
    ~SipChecker();
    SipChecker(const SipChecker&) = delete;
    SipChecker& operator=(const SipChecker&) = delete;

    // The check of list entry `entry` on line `line_no` of `lines`, with a
    // checker of its own on the calling thread, under the run's
    // `conditions`. An entry that is no telephone number is never dialled:
    // its outcome is an ERROR row. NotChecked, with why (also traced), when
    // the check could not be made.
    static CheckOutcome check_entry(SipManager& lines, int line_no, const std::string& entry,
                                    speech::SharedModel& speech_model, Timing timing,
                                    const CheckConditions& conditions);

    void register_thread();

    // Always returns a verdict, a path failure or a fault of ours once the
    // call is being placed.
    CheckOutcome check_number(const std::string& number, const CheckConditions& conditions);
    // The same under the conditions the store `settings` holds now (may be
    // null); what CheckConditions::from_settings throws comes before any call.
    CheckOutcome check_number(const std::string& number, const SettingsManager* settings);

    // Transcribes `wavfile` and matches the keyword lists (no lists: none
    // at once); sets voice_text. Throws only when the size of the file
    // cannot be read.
    speech::AnnouncementClass detect_voice_guidance(const speech::KeywordLists* keywords, const std::string& wavfile);

private:
    using Clock = std::chrono::steady_clock;

    // One call to the number: placed, followed, recorded and listened to.
    check::Observation attempt(CheckResult& result, const std::string& number, const CheckConditions& conditions,
                               bool registration_confirmed);
    void hangup();
    // check_number for a number already normalised.
    CheckOutcome check_dialled(const std::string& num, const CheckConditions& conditions);

    voip::Endpoint& ep;
    std::shared_ptr<SipLine> line;
    std::shared_ptr<speech::Model> model;
    Timing timing;

    // Per check.
    SipTimes sip_times;
    bool local_hangup = false;
    std::string voice_text_;
    std::string recording_;   // of the last attempt
    int call_timeout = 5;
    std::shared_ptr<voip::Call> current_call;
};
