#pragma once

#include "data/check_result.h"
#include "engine/check/check_outcome.h"
#include "speech/announcement_class.h"

#include <chrono>
#include <optional>
#include <string>

namespace check {

// Which of our own limits ended the call, if one did.
enum class Limit {
    none,          // the far end or the network ended it
    ring,          // ring timeout
    early_media,   // early media held its full length
    early_decision,   // early media named an announcement class in words already settled
    answer,        // the announcement was played to its end
    deadline,      // nothing came that moves a call on (only 100, or nothing)
};

// What the answering-machine detector found in the recording.
struct MachineFinding {
    std::string reason;
    std::string voice;
    bool beep = false;                    // found by its beep, not by the greeting's length
};

// The telephone network's own word on a refusal: a Q.850 cause and its
// text, from the final response's Reason header.
struct Q850Cause {
    int cause = 0;
    std::string text;                     // as the far end sent it; may be empty
};

// Everything one attempt on one number observed; judge() needs nothing else.
struct Observation {
    SipTimes sip_times;                   // every code read, in order
    std::optional<int> last_code;         // the code that ended the attempt
    std::string last_reason;              // that response's reason phrase ("Gone")
    std::optional<Q850Cause> q850;        // the cause that came with it
    std::chrono::seconds retry_after{0};  // Retry-After of that final response
    std::string transport_error;          // the network refused to carry the INVITE
    Limit limit = Limit::none;
    // Our side ended the call before any limit, and why (the stack's own
    // reason, e.g. our 488 to an answer with no audio we can use).
    std::optional<std::string> our_hangup;
    // Our CANCEL at a limit was heard by nobody, or refused: why.
    std::optional<std::string> cancel_failure;
    int call_timeout = 5;                 // ring timeout, whole seconds
    bool recorded = false;                // a recording of the far end exists
    bool transcribed = true;              // false: no model listened to it
    speech::AnnouncementClass announcement = speech::AnnouncementClass::none;   // keyword list that hit
    bool answer_tone = false;             // a fax or modem answer tone was heard
    std::optional<MachineFinding> machine;
    double answered_seconds = 0.0;        // from the answer to the end, to 0.1 s
    // The line's registration was renewed just before this attempt.
    bool registration_confirmed = false;
    // Renewing the registration failed.
    bool registration_lost = false;
    std::optional<std::string> failure;   // a fault of ours ended the check
    // The recording could not be written (a full disk): what the far end
    // played is lost, so nothing may be judged from this attempt.
    std::optional<std::string> recording_error;
};

// Turns what one attempt observed into its verdict, a path failure, a
// fault of ours, or the request to renew the registration first. Pure: no
// clock, no I/O.
Judgement judge(const Observation& seen);

// True for the final codes that speak of the path rather than the number.
bool is_path_code(int code);

} // namespace check
