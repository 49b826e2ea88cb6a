#pragma once

#include "data/check_result.h"
#include "engine/check/call_limits.h"
#include "engine/check/check_timing.h"
#include "engine/check/verdict.h"
#include "speech/announcement_class.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CallRecording;
class EarlyListener;

namespace voip {
class AudioMediaPlayer;
class Call;
struct CallInfo;
}

// Follows one placed call: collects the status codes as they come, starts
// the recording at the first 183 or 200 and the announcement at the
// answer, and hangs up when the ring, early-media or announcement time runs
// out. Between two changes of the call it sleeps until the call's next
// event or the limit that applies, so an idle call costs no wake-ups.
class CallFollower {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int record_seconds = kEarlyMediaSeconds;
    static constexpr const char* announce_file = "sounds/announce.wav";

    CallFollower(voip::Call& call, CallRecording& recording, std::string number,
                 int call_timeout, double announce_duration, const CheckTiming& timing, Clock::time_point start);
    ~CallFollower();
    CallFollower(const CallFollower&) = delete;
    CallFollower& operator=(const CallFollower&) = delete;

    // While the call is in early media, `listener` hears it as it comes and
    // the call is ended once its settled words name a class. Set before run().
    void listen(EarlyListener* listener) { listener_ = listener; }
    // Returns once the call ended or one of our limits hung it up.
    void run();
    // The listener heard all the call sent: it was never answered, and the
    // listener never failed.
    bool listening() const { return listener_ != nullptr; }
    // The class the listener named, none when it named none.
    speech::AnnouncementClass decided() const { return decided_; }
    // Stops the announcement, if one was started.
    void stop_player();

    const SipTimes& sip_times() const { return sip_times_; }
    const std::optional<int>& last_code() const { return last_code_; }
    check::Limit limit() const { return limit_; }
    // Our side ended the call: one of our limits, or the stack for us (our
    // 488 to an answer we cannot use, our CANCEL or BYE on a Stop).
    bool local_hangup() const { return limit_ != check::Limit::none || our_hangup_.has_value(); }
    // Why, when the stack ended it for us before any limit.
    const std::optional<std::string>& our_hangup() const { return our_hangup_; }
    // Our CANCEL was heard by nobody (or refused): why.
    const std::optional<std::string>& cancel_failure() const { return cancel_failure_; }
    // The answered time, to 0.1 s, as the last pass saw it (the one that
    // saw the call end, when the far end ended it).
    double answered_seconds() const { return answered_seconds_; }
    std::optional<Clock::time_point> answered_at() const { return answered_at_; }
    const std::string& transport_error() const { return transport_error_; }
    std::chrono::seconds retry_after() const { return retry_after_; }
    // The far end's final response: its reason phrase and Q.850 cause.
    const std::string& last_reason() const { return last_reason_; }
    const std::optional<check::Q850Cause>& q850() const { return q850_; }

private:
    // The codes that came since the last pass, each at its time; false when
    // a limit ran out before one of them.
    bool take_codes(const voip::CallInfo& info);
    void add_code(int code, Clock::time_point at);
    // Starts the recording and the announcement the codes call for, traces
    // the phase; a recorder that failed to start asks for another pass at
    // `retry_at`.
    void act(std::optional<Clock::time_point>& retry_at);
    // Hangs up at the limit that ran out, with its trace.
    void limit_reached(check::Limit limit);
    void start_player();
    void hangup(check::Limit why);
    // After our CANCEL: waits until the far end's final response to the
    // INVITE shows the path still carries the call, or it is known lost.
    void await_cancel();
    // Feeds the listener what was recorded since the last pass; stops it
    // once the call is answered or it fails.
    void hear(bool early, bool answered);

    voip::Call& call_;
    CallRecording& recording_;
    std::string number_;
    int call_timeout_;
    double announce_duration_;
    const CheckTiming& timing_;
    Clock::time_point start_;
    CallLimits limits_;

    SipTimes sip_times_;
    std::optional<int> last_code_;
    std::size_t codes_seen_ = 0;
    check::Limit limit_ = check::Limit::none;
    double answered_seconds_ = 0.0;
    std::optional<Clock::time_point> answered_at_;
    bool early_media_traced_ = false;
    std::optional<Clock::time_point> early_traced_at_;
    std::string transport_error_;
    std::chrono::seconds retry_after_{0};
    std::string last_reason_;
    std::optional<std::string> our_hangup_;
    std::optional<std::string> cancel_failure_;
    std::optional<check::Q850Cause> q850_;
    std::unique_ptr<voip::AudioMediaPlayer> player_;
    EarlyListener* listener_ = nullptr;
    std::vector<std::int16_t> heard_;
    std::optional<Clock::time_point> heard_since_;   // the recording's start, as the listener counts it
    speech::AnnouncementClass decided_ = speech::AnnouncementClass::none;
};

// To `places` decimals, as the nearest double to that decimal.
double round_to(double value, int places);
