#include "engine/check/sip_checker.h"

#include "engine/check/phone_number.h"

#include "engine/check/call_audio.h"
#include "engine/check/call_follower.h"
#include "engine/check/call_recording.h"
#include "engine/check/early_listener.h"
#include "engine/lines/server_address.h"
#include "engine/lines/sip_manager.h"
#include "platform/decimal_text.h"
#include "platform/local_time.h"
#include "platform/trace.h"
#include "platform/wav_info.h"
#include "speech/answer_tone_detector.h"
#include "speech/answering_machine_detector.h"
#include "speech/no_speech_model.h"
#include "speech/keyword_match.h"
#include "speech/speech_model.h"
#include "speech/voice_guidance.h"
#include "voip/account.h"
#include "voip/call.h"
#include "voip/endpoint.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The user part of a SIP URI (RFC 3261): unreserved, escaped and the
// user-unreserved marks stay, every other byte is %-escaped.
std::string escape_user(const std::string& user)
{
    // "#" is not among these, so "*#12" goes into the URI as "*%2312".
    static constexpr std::string_view kKeep = "-_.!~*'()&=+$,;?/";
    std::string out;
    for (unsigned char c : user) {
        // The unsigned loop variable keeps isalnum() within its valid range, and the bound
        // excludes letters a locale might add above ASCII.
        if (std::isalnum(c) && c < 0x80) {
            out += static_cast<char>(c);
        } else if (kKeep.find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            // Room for the percent sign, two hex digits and the terminating null.
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "%%%02X", c);
            out += buffer;
        }
    }
    return out;
}

std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        // The backslash is escaped as well as the quote, so the end of the text stays unambiguous.
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

// Writes the result as one dictionary-like line for the trace. A numeric SIP code stands bare, a
// textual one is quoted and a missing one is None; voice, disconnect and SIP times appear only
// when set.
std::string result_text(const CheckResult& r)
{
    std::string out = "{'datetime': " + quoted(r.datetime) + ", 'end_datetime': " + quoted(r.end_datetime) +
                      ", 'number': " + quoted(r.number) + ", 'status': " + quoted(r.status) + ", 'sip_code': ";
    if (std::holds_alternative<int>(r.sip_code))
        out += sip_code_text(r.sip_code);
    else if (std::holds_alternative<std::string>(r.sip_code))
        out += quoted(sip_code_text(r.sip_code));
    else
        out += "None";
    out += ", 'reason': " + quoted(r.reason) + ", 'extension': " + quoted(r.extension) +
           ", 'duration': " + real_text(r.duration);
    if (r.voice)
        out += ", 'voice': " + quoted(*r.voice);
    if (r.disconnect)
        out += ", 'disconnect': " + quoted(*r.disconnect);
    if (r.sip_times)
        out += ", 'sip_times': " + sip_times_text(*r.sip_times);
    return out + "}";
}

// A fax machine or modem that answers says nothing a keyword list could
// catch, so the recording is also scanned for its answer signal; the
// settings may turn that off.
std::optional<speech::AnswerTone> answer_tone(const CheckConditions& conditions, const std::string& wavfile)
{
    if (!conditions.fax_tone_detection)
        return std::nullopt;
    try {
        auto tone = speech::AnswerToneDetector::scan(wavfile);
        if (tone)
            trace("[TONE] " + tone->kind + " at " + two_decimals(tone->seconds) + " s");
        return tone;
    } catch (const std::runtime_error& e) {
        trace(std::string("[TONE ERROR] ") + e.what());
        // A recording that cannot be scanned counts as one without a tone, so the check still
        // reaches a judgement.
        return std::nullopt;
    }
}

// An answering machine's greeting holds words a keyword list may not know,
// and without the speech model none at all; its beep and the length of its
// greeting still give it away. Only the answered part of the recording is
// heard: what came before the 200 was the network's early media.
std::optional<speech::MachineAnswer> answering_machine(const CheckConditions& conditions, const std::string& wavfile,
                                                       const SipTimes& times)
{
    if (!conditions.machine_detection)
        return std::nullopt;
    // Starts at the largest value so that the first 183 or 200 replaces it.
    double recording_start = std::numeric_limits<double>::max();
    double answer = 0.0;
    for (const auto& [code, seconds] : times) {
        if (code == 183 || code == 200)
            recording_start = std::min(recording_start, seconds);
        if (code == 200)
            answer = seconds;
    }
    try {
        // The difference is how much of the file precedes the answer: a 183 at 2.1 s and a 200 at
        // 6.4 s skip 4.3 s. Without a 183 both times are equal and nothing is skipped.
        auto found = speech::AnsweringMachineDetector::scan(wavfile, std::max(0.0, answer - recording_start));
        if (found && found->cue == speech::MachineAnswer::Cue::Beep)
            trace("[MACHINE] beep " + std::to_string(found->beep_hz) + " Hz at " + two_decimals(found->seconds) + " s");
        else if (found)
            trace("[MACHINE] greeting of " + two_decimals(found->seconds) + " s");
        return found;
    } catch (const std::runtime_error& e) {
        trace(std::string("[MACHINE ERROR] ") + e.what());
        return std::nullopt;
    }
}

} // namespace

SipChecker::SipChecker(voip::Endpoint& ep_, std::shared_ptr<SipLine> line_, speech::SharedModel& speech_model,
                       Timing timing_)
    : ep(ep_), line(std::move(line_)), model(speech_model.get()), timing(timing_)
{
}

SipChecker::~SipChecker() = default;

void SipChecker::register_thread()
{
    std::ostringstream id;
    id << std::this_thread::get_id();
    try {
        ep.libRegisterThread("Brenvik_" + id.str());
        trace("[PJSIP] Thread Registered for " + id.str());
    } catch (const std::exception& e) {
        // A failed registration is traced and the check goes on.
        trace(std::string("[PJSIP] RegisterThread: ") + e.what());
    }
}

std::optional<CheckResult> CheckOutcome::verdict(std::string& why) &&
{
    return std::visit(check::Overloaded{
                          [&](const check::Verdict&) -> std::optional<CheckResult> { return std::move(result); },
                          [&](const check::PathFailure& failure) -> std::optional<CheckResult> {
                              why = "回線エラー (" + failure.cause + ")";
                              return std::nullopt;
                          },
                          [&](const check::OwnFault& fault) -> std::optional<CheckResult> {
                              why = fault.cause;
                              return std::nullopt;
                          },
                          [&](const check::NotChecked& not_checked) -> std::optional<CheckResult> {
                              why = not_checked.why;
                              return std::nullopt;
                          },
                      },
                      outcome);
}

CheckOutcome SipChecker::check_entry(SipManager& lines, int line_no, const std::string& entry,
                                     speech::SharedModel& speech_model, Timing timing,
                                     const CheckConditions& conditions)
{
    const std::optional<std::string> dialled = dialable_number(entry);
    if (!dialled) {
        trace("[" + readable_entry(entry) + "] 電話番号ではありません");
        CheckResult row = not_a_phone_number_result(entry);
        check::Verdict verdict{row.status, row.sip_code, row.reason, row.voice, row.duration};
        return CheckOutcome{std::move(verdict), std::move(row), {}};
    }
    auto not_checked = [](std::string why) { return CheckOutcome{check::NotChecked{std::move(why)}, {}, {}}; };
    if (!lines.registered()) {
        trace("SIP未登録");
        return not_checked("SIP未登録");
    }
    try {
        std::shared_ptr<SipLine> found = lines.registered_line(line_no);
        if (!found) {
            const std::string why = "指定された回線が見つかりません: " + std::to_string(line_no);
            trace(why);
            return not_checked(why);
        }
        voip::Endpoint* ep = lines.endpoint();
        if (!ep)
            throw std::runtime_error("the SIP endpoint is gone");
        SipChecker checker(*ep, found, speech_model, timing);
        checker.register_thread();
        return checker.check_dialled(*dialled, conditions);
    } catch (const std::exception& e) {
        trace("[SipChecker] Call Error (Line " + std::to_string(line_no) + "): " + e.what());
        trace_error("[SipChecker] check of " + readable_entry(entry) + " on line " + std::to_string(line_no) + " failed (" +
                    exception_type_name(e) + "): " + e.what());
        return not_checked(e.what());
    }
}

CheckOutcome SipChecker::check_number(const std::string& number, const CheckConditions& conditions)
{
    return check_dialled(normalize_phone_number(number), conditions);
}

CheckOutcome SipChecker::check_number(const std::string& number, const SettingsManager* settings)
{
    return check_number(number, CheckConditions::from_settings(settings));
}

CheckOutcome SipChecker::check_dialled(const std::string& num, const CheckConditions& conditions)
{
    call_timeout = conditions.ring_timeout;
    sip_times.clear();
    local_hangup = false;
    voice_text_.clear();
    trace("[" + num + "] ➔ 画面から受け取った呼出タイムアウト設定: " + std::to_string(call_timeout) + " 秒");

    CheckOutcome outcome;
    CheckResult& result = outcome.result;
    result.datetime = format_local_now("%Y-%m-%d %H:%M:%S");
    result.number = num;
    trace("");
    trace("====================");
    trace("[CHECK] " + num);
    trace("====================");

    check::Observation seen = attempt(result, num, conditions, false);
    check::Judgement judgement = check::judge(seen);
    if (std::holds_alternative<check::RenewRegistration>(judgement)) {
        // A registrar that forgot the line refuses its calls with 403 too:
        // only a 403 with the registration in force speaks of the number.
        hangup();
        trace("[" + num + "] ➔ 403: 回線を登録し直して、同じ番号をもう一度発信します。");
        if (line && line->reregister(timing.registration_wait))
            seen = attempt(result, num, conditions, true);
        else
            seen.registration_lost = true;
        judgement = check::judge(seen);
    }
    hangup();

    // What the trace says before the row when the row is no verdict.
    std::string no_verdict;
    outcome.outcome = std::visit(
        check::Overloaded{
            [&](check::Verdict& verdict) -> check::Outcome {
                result.status = verdict.status;
                result.sip_code = verdict.sip_code;
                result.reason = verdict.reason;
                result.voice = verdict.voice;
                result.duration = verdict.duration;
                return std::move(verdict);
            },
            [&](check::PathFailure& failure) -> check::Outcome {
                if (failure.code)
                    result.sip_code = *failure.code;
                no_verdict = "回線エラー (判定なし): " + failure.cause + " ";
                return std::move(failure);
            },
            [&](check::OwnFault& fault) -> check::Outcome {
                if (fault.code)
                    result.sip_code = *fault.code;
                no_verdict = "判定なし: " + fault.cause + " ";
                return std::move(fault);
            },
            // Renewing settles a 403 either way; one still asking for it
            // would be the path's.
            [&](check::RenewRegistration& renew) -> check::Outcome {
                result.sip_code = renew.code;
                no_verdict = "回線エラー (判定なし): " + renew.cause + " ";
                return check::PathFailure{renew.cause, renew.code, {}};
            },
        },
        judgement);
    result.end_datetime = format_local_now("%Y-%m-%d %H:%M:%S");
    result.disconnect = local_hangup ? "自分から切断" : "相手から切断";
    result.sip_times = sip_times;
    trace("[RESULT] " + no_verdict + result_text(result));
    result.text = voice_text_;
    outcome.recording = recording_;
    return outcome;
}

check::Observation SipChecker::attempt(CheckResult& result, const std::string& num,
                                       const CheckConditions& conditions, bool registration_confirmed)
{
    check::Observation seen;
    seen.call_timeout = call_timeout;
    seen.registration_confirmed = registration_confirmed;
    sip_times.clear();
    local_hangup = false;
    voice_text_.clear();
    recording_.clear();
    const auto call_start_time = Clock::now();
    std::unique_ptr<CallRecording> recording;
    std::unique_ptr<CallFollower> follower;
    try {
        if (!line || !line->account)
            throw std::runtime_error("the line has no account record");
        const AccountRecord& record = *line->account;
        if (record.source.contains("extension") || !record.extension.empty()) {
            result.extension = record.extension;
            trace("[" + num + "] ➔ 発信に使用する本物の内線番号（拡張番号）をガッチリ固定しました: " + record.extension);
        }
        const ServerAddress server = split_server(record.server);
        if (!line->pj_account)
            throw std::runtime_error("the line has no SIP account");

        current_call = std::make_shared<voip::Call>(*line->pj_account);
        line->current_call = current_call;
        trace("① makeCall 前");
        try {
            current_call->makeCall("sip:" + escape_user(num) + "@" + server.host + ":" + server.port,
                                   voip::CallOpParam(true));
        } catch (const voip::Error&) {
            // The network refused the INVITE at once: the path, not the number.
            seen.transport_error = current_call->getInfo().transportError;
            if (seen.transport_error.empty())
                throw;
            return seen;
        }
        trace("① makeCall OK");

        double announce_duration = record_seconds;
        if (fs::exists(announce_file)) {
            WavInfo info;
            std::string error;
            if (read_wav_info(announce_file, info, error) && info.frame_rate > 0) {
                announce_duration = static_cast<double>(info.frames) / info.frame_rate;
                trace("[" + num + "] ➔ 案内音声の長さを自動計測しました: " + two_decimals(announce_duration) + " 秒");
            } else {
                trace("[" + num + "] 音声の長さ計測失敗 (7秒で代用します): " + (error.empty() ? "no frame rate" : error));
            }
        }
        recording = std::make_unique<CallRecording>();
        follower = std::make_unique<CallFollower>(*current_call, *recording, num, call_timeout, announce_duration,
                                                  timing, call_start_time);
        std::unique_ptr<EarlyListener> listener;
        if (conditions.early_decision && conditions.keywords && model) {
            try {
                listener = std::make_unique<EarlyListener>(*model, *conditions.keywords);
                recording->listen(true);
                follower->listen(listener.get());
            } catch (const speech::SpeechError& e) {
                // The recording is still heard after the call.
                trace(std::string("[VOICE ERROR] ") + e.what());
            }
        }
        follower->run();
        follower->stop_player();
        // Early media that named no class was heard in full already: its
        // words are the listener's, and the recording is not heard again.
        std::optional<std::string> heard_whole;
        if (listener && follower->listening() && follower->decided() == speech::AnnouncementClass::none &&
            recording->started()) {
            std::vector<std::int16_t> rest;
            recording->take_audio(rest);
            try {
                heard_whole = listener->finish(rest.data(), rest.size());
            } catch (const std::exception& e) {
                trace(std::string("[VOICE ERROR] ") + e.what());
            }
        }
        if (recording->started()) {
            recording->stop(*current_call, num);
            std::this_thread::sleep_for(timing.recorder_close_pause);
        }
        sip_times = follower->sip_times();
        local_hangup = follower->local_hangup();
        seen.our_hangup = follower->our_hangup();
        seen.cancel_failure = follower->cancel_failure();
        seen.sip_times = sip_times;
        seen.last_code = follower->last_code();
        seen.limit = follower->limit();
        seen.transport_error = follower->transport_error();
        seen.retry_after = follower->retry_after();
        seen.last_reason = follower->last_reason();
        seen.q850 = follower->q850();
        seen.answered_seconds = follower->answered_seconds();

        if (recording->exists()) {
            trace("[" + num + "] ➔ 録音ファイルを確認。Vosk音声解析を実行します。");
            seen.recorded = true;
            // The stand-in of a run without the model hears nothing.
            seen.transcribed = !dynamic_cast<const speech::NoSpeechModel*>(model.get());
            if (seen.answered_seconds == 0.0 && follower->answered_at())
                seen.answered_seconds =
                    round_to(std::chrono::duration<double>(Clock::now() - *follower->answered_at()).count(), 1);
            if (follower->decided() != speech::AnnouncementClass::none) {
                // Heard already, and settled: the recording is not heard again.
                seen.announcement = follower->decided();
                voice_text_ = listener->settled();
                std::erase(voice_text_, ' ');
                trace("[VOICE] " + listener->settled());
            } else if (heard_whole) {
                trace("[VOICE] " + *heard_whole);
                voice_text_ = *heard_whole;
                std::erase(voice_text_, ' ');
                try {
                    seen.announcement = speech::match_keyword_lists(*conditions.keywords, voice_text_);
                } catch (const std::invalid_argument& e) {
                    trace(std::string("[VOICE ERROR] ") + e.what());
                }
            } else {
                seen.announcement = detect_voice_guidance(conditions.keywords ? &*conditions.keywords : nullptr,
                                                          recording->filename());
            }
            // People's words name no announcement: the tones may still tell.
            const bool heard_nothing = seen.announcement == speech::AnnouncementClass::none ||
                                       seen.announcement == speech::AnnouncementClass::person;
            if (heard_nothing)
                seen.answer_tone = answer_tone(conditions, recording->filename()).has_value();
            if (heard_nothing && !seen.answer_tone && sip_times_contains(sip_times, 200)) {
                if (const auto machine = answering_machine(conditions, recording->filename(), sip_times)) {
                    const bool beep = machine->cue == speech::MachineAnswer::Cue::Beep;
                    seen.machine = check::MachineFinding{
                        beep ? "留守番電話の発信音を検知" : "応答メッセージの長さから判定",
                        beep ? "発信音 " + std::to_string(machine->beep_hz) + " Hz"
                             : "応答メッセージ " + two_decimals(machine->seconds) + " 秒",
                        beep};
                }
            }
        }
    } catch (const std::exception& e) {
        trace("[CALL ERROR]");
        trace_error("[CALL ERROR] " + num + ": " + exception_type_name(e) + ": " + e.what());
        seen.failure = e.what();
        if (follower) {
            sip_times = follower->sip_times();
            local_hangup = follower->local_hangup();
            seen.sip_times = sip_times;
            seen.answered_seconds = follower->answered_seconds();
        }
    }
    if (recording && !recording->write_error().empty())
        seen.recording_error = recording->write_error();
    if (recording && recording->exists())
        recording_ = recording->filename();
    return seen;
}

speech::AnnouncementClass SipChecker::detect_voice_guidance(const speech::KeywordLists* keywords,
                                                           const std::string& wavfile)
{
    if (!keywords)
        return speech::AnnouncementClass::none;
    // Collected and written line by line, so other lines' traces do not cut in.
    std::ostringstream lines;
    auto flush = [&lines] {
        std::istringstream in(lines.str());
        for (std::string line; std::getline(in, line);)
            trace(line);
    };
    try {
        const speech::AnnouncementClass heard =
            speech::detect_voice_guidance(*model, keywords, wavfile, voice_text_, lines);
        flush();
        return heard;
    } catch (...) {
        flush();
        throw;
    }
}

void SipChecker::hangup()
{
    if (current_call) {
        ignore_voip_failure([&] { current_call->hangup(voip::CallOpParam()); });
        current_call.reset();
    }
    if (line)
        line->current_call.reset();
}
