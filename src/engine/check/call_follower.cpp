#include "engine/check/call_follower.h"

#include "engine/check/call_audio.h"
#include "engine/check/call_recording.h"
#include "engine/check/early_listener.h"
#include "platform/decimal_text.h"
#include "platform/trace.h"
#include "voip/call.h"
#include "voip/endpoint.h"
#include "voip/player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace {

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

} // namespace

double round_to(double value, int places)
{
    // Scales, rounds half away from zero and scales back: 3.276 to one place becomes 32.76, then
    // 33, then 3.3.
    const double scale = std::pow(10.0, places);
    return std::round(value * scale) / scale;
}

CallFollower::CallFollower(voip::Call& call, CallRecording& recording, std::string number, int call_timeout,
                           double announce_duration, const CheckTiming& timing, Clock::time_point start)
    : call_(call), recording_(recording), number_(std::move(number)), call_timeout_(call_timeout),
      announce_duration_(announce_duration), timing_(timing), start_(start),
      limits_(start, std::chrono::seconds(call_timeout), announce_duration, timing)
{
}

CallFollower::~CallFollower() = default;

bool CallFollower::take_codes(const voip::CallInfo& info)
{
    // codes_seen_ lives across passes, so a code is handled once however often getInfo() reports
    // the whole list. A refused code leaves the index where it is and stays out of the limits, so
    // due() still names the limit that ran out.
    for (; codes_seen_ < info.statusCodes.size(); ++codes_seen_) {
        const int code = info.statusCodes[codes_seen_];
        const Clock::time_point at = info.statusTimes[codes_seen_];
        if (!limits_.take(code, at))
            return false;
        add_code(code, at);
    }
    return true;
}

void CallFollower::add_code(int code, Clock::time_point at)
{
    // 0 stands for no status yet and must not replace a real last code.
    if (code == 0)
        return;
    last_code_ = code;
    // A repeated code keeps the time of its first arrival, while last_code_ above follows the
    // latest one. Times are seconds since start_, to the millisecond.
    if (!sip_times_contains(sip_times_, code))
        sip_times_.emplace_back(code, round_to(seconds(at - start_), 3));
}

void CallFollower::hangup(check::Limit why)
{
    limit_ = why;
    try {
        call_.hangup(voip::CallOpParam());
    } catch (const voip::Error& e) {
        if (why == check::Limit::answer)
            trace(std::string("切断エラー (スルーして脱出): ") + e.what());
    }
    if (why != check::Limit::answer)
        await_cancel();
}

void CallFollower::await_cancel()
{
    // The stack gives up on the CANCEL after the INVITE transaction's 32 s.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(34);
    voip::CallInfo info;
    try {
        call_.getInfo(info);
        while (info.cancelPending && std::chrono::steady_clock::now() < until) {
            call_.waitForChange(info.version, until);
            call_.getInfo(info);
        }
    } catch (const voip::Error&) {
        return;
    }
    if (!info.cancelFailure.empty())
        cancel_failure_ = info.cancelFailure;
    else if (info.cancelPending)
        cancel_failure_ = "no answer to our CANCEL";
    if (cancel_failure_)
        trace("[" + number_ + "] ➔ CANCEL に応答がありません: " + *cancel_failure_);
}

void CallFollower::act(std::optional<Clock::time_point>& retry_at)
{
    const std::string& num = number_;
    const bool answered = limits_.answered();
    const bool early = limits_.early_media_since().has_value();

    if ((early || answered) && !recording_.started() && !recording_.start(num, call_))
        retry_at = Clock::now() + timing_.recorder_retry;
    if (answered && !player_)
        start_player();
    // After the player started: the announcement is timed from here.
    const auto now = Clock::now();

    if (answered) {
        if (!answered_at_) {
            answered_at_ = now;
            limits_.announcing(now);
            trace("[" + num + "] ➔ 【応答】相手が電話に出ました。ワンギリ対策アナウンスを流します。");
        }
        const double elapsed = seconds(now - *answered_at_);
        trace([&] {
            return "[" + num + "] 通話中（アナウンス再生中）: " + two_decimals(elapsed) + " 秒 / 目標: " +
                   two_decimals(announce_duration_) + " 秒";
        });
        answered_seconds_ = round_to(elapsed, 1);
    } else if (early) {
        if (!early_media_traced_) {
            early_media_traced_ = true;
            trace("[" + num + "] ➔ 【ガイダンス検知】接続前の音声アナウンスが流れました。録音とAI解析を開始します。");
        }
        // Once a second, however often the listener wakes the loop.
        if (!early_traced_at_ || now - *early_traced_at_ >= std::chrono::seconds(1)) {
            early_traced_at_ = now;
            trace([&] {
                return "[" + num + "] ガイダンス再生経過: " + two_decimals(seconds(now - *limits_.early_media_since())) +
                       " 秒";
            });
        }
    } else if (const auto& ringing = limits_.ringing_since()) {
        trace([&] {
            return "[" + num + "] 呼出音（プルルル）鳴動中: " + two_decimals(seconds(now - *ringing)) + " 秒 / 目標: " +
                   std::to_string(call_timeout_) + " 秒";
        });
    }
}

void CallFollower::limit_reached(check::Limit limit)
{
    const std::string& num = number_;
    const auto now = Clock::now();
    switch (limit) {
    case check::Limit::answer:
        answered_seconds_ = round_to(seconds(now - *answered_at_), 1);
        trace("[" + num + "] ➔ アナウンスの再生が完了しました。こちらから電話を切ります。");
        break;
    case check::Limit::early_media:
        trace("[" + num + "] ➔ ガイダンスが" + std::to_string(record_seconds) +
              "秒間流れたため、発信をキャンセルして終了します。");
        break;
    case check::Limit::early_decision:
        trace("[" + num + "] ➔ ガイダンスの内容が確定したため、発信をキャンセルして終了します。");
        break;
    case check::Limit::ring:
        trace("[" + num + "] ➔ 誰も出ないため、呼出タイムアウト（" + std::to_string(call_timeout_) +
              "秒経過）として発信を終了します。");
        break;
    case check::Limit::deadline:
        trace("[" + num + "] ➔ 呼出も応答も無いため、" + two_decimals(seconds(now - start_)) + "秒で発信を終了します。");
        break;
    case check::Limit::none:
        return;
    }
    hangup(limit);
}

void CallFollower::run()
{
    using namespace std::chrono_literals;
    voip::CallInfo info;    // filled anew on every pass, without allocating
    for (;;) {
        // Read before the call: a code that comes meanwhile is either taken
        // below or came after this, and so after any limit this finds run out.
        const auto looked = Clock::now();
        try {
            call_.getInfo(info);
        } catch (const voip::Error&) {
            break;
        }
        // Every code in arrival order, so one that came and went between two
        // passes still counts, each timed when it came.
        const bool in_time = take_codes(info);
        if (in_time && info.state == voip::PJSIP_INV_STATE_DISCONNECTED) {
            // The final code (a time-out has none of the far end's); a 487
            // standing for our own CANCEL is no verdict of the far end.
            if (!info.hungUpByUs) {
                add_code(info.lastStatusCode, Clock::now());
                last_reason_ = info.lastReason;
                if (info.q850Cause)
                    q850_ = check::Q850Cause{info.q850Cause, info.q850Text};
            } else {
                our_hangup_ = std::to_string(info.lastStatusCode) + " " + info.lastReason;
            }
            transport_error_ = info.transportError;
            retry_after_ = std::chrono::seconds(info.retryAfter);
            if (answered_at_)
                answered_seconds_ = round_to(seconds(Clock::now() - *answered_at_), 1);
            break;
        }
        std::optional<Clock::time_point> retry_at;
        if (in_time)
            act(retry_at);
        if (in_time && listener_) {
            hear(limits_.early_media_since().has_value(), limits_.answered());
            if (decided_ != speech::AnnouncementClass::none) {
                limit_reached(check::Limit::early_decision);
                break;
            }
        }
        const CallLimits::Due due = limits_.due();
        if (!in_time || looked >= due.at) {
            limit_reached(due.limit);
            break;
        }
        const auto now = Clock::now();
        Clock::time_point wake_at = due.at;
        if (retry_at)
            wake_at = std::min(wake_at, *retry_at);
        // The progress lines come once a second when anyone reads them.
        if (trace_shown())
            wake_at = std::min(wake_at, now + 1s);
        // Early media is heard as it comes.
        if (listener_ && limits_.early_media_since())
            wake_at = std::min(wake_at, now + timing_.listen_step);
        call_.waitForChange(info.version, wake_at);
    }
}

void CallFollower::hear(bool early, bool answered)
{
    if (answered) {
        // Whoever answers hears the announcement in full: no early end.
        recording_.listen(false);
        listener_ = nullptr;
        return;
    }
    if (!early || !recording_.started())
        return;
    if (!heard_since_)
        heard_since_ = Clock::now();
    heard_.clear();
    recording_.take_audio(heard_);
    try {
        const std::size_t settled = listener_->settled().size();
        decided_ = listener_->hear(heard_.data(), heard_.size(), seconds(Clock::now() - *heard_since_));
        if (listener_->settled().size() != settled)
            trace("[" + number_ + "] [VOICE SETTLED] " + listener_->settled());
    } catch (const std::exception& e) {
        // The whole recording is still heard after the call.
        trace(std::string("[VOICE ERROR] ") + e.what());
        recording_.listen(false);
        listener_ = nullptr;
        return;
    }
    if (decided_ != speech::AnnouncementClass::none)
        trace("[" + number_ + "] [VOICE] " + std::string(speech::label_of(decided_)));
}

void CallFollower::start_player()
{
    if (!std::filesystem::exists(announce_file)) {
        trace("[" + number_ + "] ▲ 警告: 案内音声ファイル(" + announce_file + ")が見つかりません。");
        return;
    }
    trace("[" + number_ + "] ➔ ワンギリ対策アナウンスを相手に流します: " + announce_file);
    player_ = std::make_unique<voip::AudioMediaPlayer>();
    try {
        player_->createPlayer(announce_file);
        player_->startTransmit(call_audio(call_));
    } catch (const voip::Error& e) {
        trace("[" + number_ + "] x Player 起動失敗: " + e.what());
    }
}

void CallFollower::stop_player()
{
    // Makes a second call, or one for a call that was never answered, do nothing.
    if (!player_)
        return;
    // The call's audio may be gone by now; that must not keep the player from being released.
    ignore_voip_failure([&] { player_->stopTransmit(call_audio(call_)); });
    player_.reset();
    trace("[" + number_ + "] AudioMediaPlayer を安全にクローズしました。");
}
