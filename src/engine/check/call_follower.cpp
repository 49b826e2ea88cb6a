#include "engine/check/call_follower.h"

#include "engine/check/call_audio.h"
#include "engine/check/call_recording.h"
#include "platform/trace.h"
#include "voip/call.h"
#include "voip/endpoint.h"
#include "voip/player.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace {

std::string two_decimals(double value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

} // namespace

double round_to(double value, int places)
{
    const double scale = std::pow(10.0, places);
    return std::round(value * scale) / scale;
}

CallFollower::CallFollower(voip::Endpoint& ep, voip::Call& call, CallRecording& recording, std::string number,
                           int call_timeout, double announce_duration, const CheckTiming& timing,
                           Clock::time_point start)
    : ep_(ep), call_(call), recording_(recording), number_(std::move(number)), call_timeout_(call_timeout),
      announce_duration_(announce_duration), timing_(timing), start_(start)
{
}

CallFollower::~CallFollower() = default;

void CallFollower::take_codes(const std::vector<int>& codes)
{
    for (; codes_seen_ < codes.size(); ++codes_seen_)
        add_code(codes[codes_seen_]);
}

void CallFollower::add_code(int code)
{
    if (code == 0)
        return;
    last_code_ = code;
    if (!sip_times_contains(sip_times_, code))
        sip_times_.emplace_back(code, round_to(seconds(Clock::now() - start_), 3));
}

void CallFollower::hang_up(check::Limit why)
{
    limit_ = why;
    try {
        call_.hangup(voip::CallOpParam());
    } catch (const voip::Error& e) {
        if (why == check::Limit::answer)
            trace(std::string("切断エラー (スルーして脱出): ") + e.what());
    }
}

void CallFollower::run()
{
    const std::string& num = number_;
    std::optional<Clock::time_point> early_media_start;
    std::optional<Clock::time_point> ringing_start;
    voip::CallInfo info;    // filled anew on every pass, without allocating
    for (;;) {
        ep_.libHandleEvents(0);
        try {
            call_.getInfo(info);
        } catch (const voip::Error&) {
            break;
        }
        // Every code in arrival order, so one that came and went between two
        // passes still counts.
        take_codes(info.statusCodes);
        if (info.state == voip::PJSIP_INV_STATE_DISCONNECTED) {
            // The final code (a time-out has none of the far end's); a 487
            // standing for our own CANCEL is no verdict of the far end.
            if (!info.hungUpByUs) {
                add_code(info.lastStatusCode);
                last_reason_ = info.lastReason;
                if (info.q850Cause)
                    q850_ = check::Q850Cause{info.q850Cause, info.q850Text};
            }
            transport_error_ = info.transportError;
            retry_after_ = std::chrono::seconds(info.retryAfter);
            break;
        }
        const bool answered = sip_times_contains(sip_times_, 200);
        const bool early = sip_times_contains(sip_times_, 183);
        const bool ringing = sip_times_contains(sip_times_, 180);

        if ((early || answered) && !recording_.started())
            recording_.start(num, call_);
        if (answered && !player_)
            start_player();

        const auto now = Clock::now();
        if (answered) {
            if (!answered_at_) {
                answered_at_ = now;
                trace("[" + num + "] ➔ 【応答】相手が電話に出ました。ワンギリ対策アナウンスを流します。");
            }
            const double elapsed = seconds(now - *answered_at_);
            trace([&] {
                return "[" + num + "] 通話中（アナウンス再生中）: " + two_decimals(elapsed) + " 秒 / 目標: " +
                       two_decimals(announce_duration_) + " 秒";
            });
            answered_seconds_ = round_to(elapsed, 1);
            if (elapsed >= announce_duration_) {
                trace("[" + num + "] ➔ アナウンスの再生が完了しました。こちらから電話を切ります。");
                hang_up(check::Limit::answer);
                break;
            }
        } else if (early) {
            if (!early_media_start) {
                early_media_start = now;
                trace("[" + num + "] ➔ 【ガイダンス検知】接続前の音声アナウンスが流れました。録音とAI解析を開始します。");
            }
            const double elapsed = seconds(now - *early_media_start);
            trace([&] { return "[" + num + "] ガイダンス再生経過: " + two_decimals(elapsed) + " 秒"; });
            if (elapsed >= record_seconds) {
                trace("[" + num + "] ➔ ガイダンスが" + std::to_string(record_seconds) +
                      "秒間流れたため、発信をキャンセルして終了します。");
                hang_up(check::Limit::early_media);
                break;
            }
        } else if (ringing) {
            if (!ringing_start)
                ringing_start = now;
            const double elapsed = seconds(now - *ringing_start);
            trace([&] {
                return "[" + num + "] 呼出音（プルルル）鳴動中: " + two_decimals(elapsed) + " 秒 / 目標: " +
                       std::to_string(call_timeout_) + " 秒";
            });
            if (elapsed >= call_timeout_) {
                trace("[" + num + "] ➔ 誰も出ないため、呼出タイムアウト（" + std::to_string(call_timeout_) +
                      "秒経過）として発信を終了します。");
                hang_up(check::Limit::ring);
                break;
            }
        } else if (now - start_ >= (sip_times_.empty() ? timing_.no_response
                                                          : std::chrono::seconds(call_timeout_) + timing_.no_progress_grace)) {
            // Nothing but 100 Trying, or nothing at all: the line must not be
            // held for ever.
            trace("[" + num + "] ➔ 呼出も応答も無いため、" + two_decimals(seconds(now - start_)) +
                  "秒で発信を終了します。");
            hang_up(check::Limit::deadline);
            break;
        }
        std::this_thread::sleep_for(timing_.poll);
    }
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
    if (!player_)
        return;
    ignore_voip_failure([&] { player_->stopTransmit(call_audio(call_)); });
    player_.reset();
    trace("[" + number_ + "] AudioMediaPlayer を安全にクローズしました。");
}
