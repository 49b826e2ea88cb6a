/*
 * Checks one number on one line: places the call, follows its SIP codes in a polling loop, records
 * it and plays the announcement, hangs up at a limit, then judges the recording or the last code.
 * check_number resets the state of the previous call and place_and_follow drives the loop.
 * sip_times links the parts: add_code fills it, and the loop, the machine scan and apply_outcome
 * read it. Teardown has to run before apply_outcome, because the recorder must have closed the WAV
 * file before it is scanned. Errors during the call end in the result.
 */
#include "engine/sip_checker.h"

#include "data/settings.h"
#include "engine/server_address.h"
#include "engine/trace.h"
#include "platform/local_time.h"
#include "data/utf8_text.h"
#include "platform/wav_info.h"
#include "speech/answer_tone_detector.h"
#include "speech/answering_machine_detector.h"
#include "speech/speech_model.h"
#include "speech/voice_guidance.h"
#include "voip/account.h"
#include "voip/call.h"
#include "voip/endpoint.h"
#include "voip/player.h"
#include "voip/recorder.h"

#include <array>
#include <cctype>
#include <ctime>
#include <functional>
#include <limits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string two_decimals(double value)
{
    char buffer[32];
    // snprintf cuts off what does not fit, so a huge value cannot overrun the buffer.
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

// To `places` decimals, as the nearest double to that decimal (0.051, not
// 0.051000000000000004).
double round_to(double value, int places)
{
    // For 3 places 0.0514 becomes 51.4, rounds to 51 and gives 0.051.
    const double scale = std::pow(10.0, places);
    return std::round(value * scale) / scale;
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The ring timeout of the settings: null, empty or 0 mean 5 s.
int ring_timeout(const SettingsManager::Json& value)
{
    if (value.is_null())
        return 5;
    long long timeout = 0;
    if (value.is_number_integer()) {
        timeout = value.get<long long>();
    } else if (value.is_number_float() && std::trunc(value.get<double>()) == value.get<double>()) {
        timeout = static_cast<long long>(value.get<double>());
    } else if (value.is_string()) {
        const std::string text = std::string(trim_unicode_space(value.get<std::string>()));
        if (text.empty())
            return 5;
        size_t used = 0;
        try {
            // stoll stops at the first character that is no digit: "12s" gives 12 with used at 2,
            // and the comparison with the length 3 below refuses it.
            timeout = std::stoll(text, &used);
        } catch (const std::logic_error&) {
            // The text is not empty here, so 0 cannot equal its length and the shared error below
            // is thrown.
            used = 0;
        }
        if (used != text.size())
            throw std::invalid_argument("ring timeout \"" + text + "\" is not a whole number");
    } else {
        throw std::invalid_argument("ring timeout " + value.dump() + " is not a whole number");
    }
    // Tested while still a long long, because the cast to int below would change a larger value.
    if (timeout > std::numeric_limits<int>::max() || timeout < std::numeric_limits<int>::min())
        throw std::invalid_argument("ring timeout " + std::to_string(timeout) + " is out of range");
    return timeout == 0 ? 5 : static_cast<int>(timeout);
}

// The user part of a SIP URI (RFC 3261): unreserved, escaped and the
// user-unreserved marks stay, every other byte is %-escaped.
std::string escape_user(const std::string& user)
{
    static constexpr std::string_view kKeep = "-_.!~*'()&=+$,;?/";
    std::string out;
    for (unsigned char c : user) {
        // isalnum follows the locale and may accept bytes above ASCII; the second test sends those
        // to the escaping. "#" becomes %23, and "%" itself becomes %25.
        if (std::isalnum(c) && c < 0x80) {
            out += static_cast<char>(c);
        } else if (kKeep.find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            // Room for the percent sign, two hex digits and the closing zero.
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "%%%02X", c);
            out += buffer;
        }
    }
    return out;
}

// The number as part of a file name: separators and characters no file
// system takes become "_".
std::string file_name_part(const std::string& number)
{
    std::string out = number;
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos)
            c = '_';
    }
    if (out == "." || out == "..")
        out = "_";
    return out;
}

// Creates `path` only when no other file has that name.
bool create_new_file(const fs::path& path)
{
    // The "x" mode makes fopen fail when the file exists, so test and creation are one step and
    // two lines cannot both claim a name. The empty file left behind holds the name for the
    // recorder.
    std::FILE* file = std::fopen(path.string().c_str(), "wbx");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        // Quotes and backslashes are escaped, so a value holding them cannot end the quoted text
        // early.
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

std::string result_text(const CheckResult& r)
{
    std::string out = "{'datetime': " + quoted(r.datetime) + ", 'end_datetime': " + quoted(r.end_datetime) +
                      ", 'number': " + quoted(r.number) + ", 'status': " + quoted(r.status) + ", 'sip_code': ";
    // A number is written bare, a text in quotes and an unset code as None, so the text 'None' set
    // by check_number can be told from no code.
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
std::optional<speech::AnswerTone> answer_tone(const SettingsManager* settings, const std::string& wavfile)
{
    // Only a stored false turns the scan off; null settings or any other value leave it on.
    if (settings && settings->get("fax_tone_detection") == false)
        return std::nullopt;
    try {
        auto tone = speech::AnswerToneDetector::scan(wavfile);
        if (tone)
            trace("[TONE] " + tone->kind + " at " + two_decimals(tone->seconds) + " s");
        return tone;
    } catch (const std::runtime_error& e) {
        trace(std::string("[TONE ERROR] ") + e.what());
        // A recording that cannot be scanned counts as one without a tone, so the check goes on to
        // its other tests.
        return std::nullopt;
    }
}

// An answering machine's greeting holds words a keyword list may not know,
// and without the speech model none at all; its beep and the length of its
// greeting still give it away. Only the answered part of the recording is
// heard: what came before the 200 was the network's early media.
std::optional<speech::MachineAnswer> answering_machine(const SettingsManager* settings, const std::string& wavfile,
                                                       const SipTimes& times)
{
    if (settings && settings->get("machine_detection") == false)
        return std::nullopt;
    double recording_start = std::numeric_limits<double>::max();
    double answer = 0.0;
    for (const auto& [code, seconds] : times) {
        // The recorder starts on whichever of the two codes is seen first, so the earlier time
        // marks where the file begins.
        if (code == 183 || code == 200)
            recording_start = std::min(recording_start, seconds);
        if (code == 200)
            answer = seconds;
    }
    try {
        // With a 183 at 1.2 s and the 200 at 6.7 s the first 5.5 s are skipped; without a 183 both
        // times are equal and nothing is. If neither code was seen the difference is hugely
        // negative, and max turns it into 0.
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

void ignore_voip_failure(const std::function<void()>& action)
{
    try {
        action();
    } catch (const voip::Error&) {
        // Usually the call has ended already; nothing to do about it.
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
    // A thread id offers no conversion to a string, only output to a stream.
    id << std::this_thread::get_id();
    try {
        ep.libRegisterThread("Brenvik_" + id.str());
        trace("[PJSIP] Thread Registered for " + id.str());
    } catch (const std::exception& e) {
        // Only traced: the check goes on with a thread that could not be registered.
        trace(std::string("[PJSIP] RegisterThread: ") + e.what());
    }
}

std::string SipChecker::normalize_number(const std::string& number)
{
    static constexpr std::array<std::string_view, 7> kRemoved = {" ", "-", "\u2015", "\u30FC", "\u2010", "'", "\""};
    std::string out;
    out.reserve(number.size());
    for (size_t i = 0; i < number.size();) {
        bool removed = false;
        for (std::string_view piece : kRemoved) {
            // The pieces are whole UTF-8 characters and the text is compared byte by byte; a match
            // cannot begin inside another valid character. "03-1234 5678" becomes "0312345678".
            if (std::string_view(number).substr(i).starts_with(piece)) {
                i += piece.size();
                removed = true;
                break;
            }
        }
        if (!removed)
            out += number[i++];
    }
    // Trimmed last, so that space uncovered by a removed quote or hyphen goes too; wide spaces
    // inside the number stay.
    return std::string(trim_unicode_space(out));
}

double SipChecker::since_start() const
{
    return seconds(Clock::now() - call_start_time);
}

CheckResult SipChecker::check_number(const std::string& number, const SettingsManager* settings)
{
    // Fresh read: the ring timeout may have been changed since the run began.
    {
        SettingsManager fresh;
        // Outside the try below: an unusable setting throws to the caller instead of becoming an
        // ERROR result for this number.
        call_timeout = ring_timeout(fresh.get("timeout"));
    }
    const std::string num = normalize_number(number);
    // One checker serves number after number, so whatever the last call left must go before the
    // next is placed, or its codes and texts would count for this one.
    voice_text_.clear();
    sip_times.clear();
    // The zero point for the times in sip_times and for the limit on a call that makes no
    // progress.
    call_start_time = Clock::now();
    local_hangup = false;
    last_code.reset();
    ok_timer_started = false;
    recording = false;
    filename.clear();
    trace("[" + num + "] ➔ 画面から受け取った呼出タイムアウト設定: " + std::to_string(call_timeout) + " 秒");

    CheckResult result;
    result.datetime = format_local_now("%Y-%m-%d %H:%M:%S");
    result.number = num;
    trace("");
    trace("====================");
    trace("[CHECK] " + num);
    trace("====================");

    try {
        place_and_follow(result, num, settings);
    } catch (const std::exception& e) {
        trace("[CALL ERROR]");
        trace_error("[CALL ERROR] " + num + ": " + exception_type_name(e) + ": " + e.what());
        // One bad call gives a result like any other, so the caller can go on with the next
        // number.
        result.status = "ERROR";
        result.reason = e.what();
    }
    // Runs after success and failure alike, so the line does not keep a finished call.
    close_call();

    // local_hangup is set only where the loop gives the call up; the hangup in close_call leaves
    // it alone, so tidying up is not reported as our own ending.
    const std::string side = local_hangup ? "自分から切断" : "相手から切断";
    // No code and no talk time: this verdict replaces whatever status stands, even the ERROR of
    // the catch above.
    if (std::holds_alternative<std::monostate>(result.sip_code) && result.duration == 0.0) {
        result.status = "回線不通";
        result.reason = "発信の瞬間に相手網から即時強制拒否（無効な番号・機器エラーの可能性高）";
        result.sip_code = std::string("None");
    }
    result.end_datetime = format_local_now("%Y-%m-%d %H:%M:%S");
    result.disconnect = side;
    result.sip_times = sip_times;
    trace("[RESULT] " + result_text(result));
    // Set after the trace, whose text does not include the recognised words.
    result.text = voice_text_;
    return result;
}

void SipChecker::place_and_follow(CheckResult& result, const std::string& num, const SettingsManager* settings)
{
    // This throw and those below are caught in check_number and become the reason of an ERROR
    // result.
    if (!line || !line->account)
        throw std::runtime_error("the line has no account record");
    const AccountRecord& record = *line->account;
    // An extension that is present but empty is still reported; one absent from the record leaves
    // the result's field untouched.
    if (record.source.contains("extension") || !record.extension.empty()) {
        result.extension = record.extension;
        trace("[" + num + "] ➔ 発信に使用する本物の内線番号（拡張番号）をガッチリ固定しました: " + record.extension);
    }
    const ServerAddress server = split_server(record.server);
    if (!line->pj_account)
        throw std::runtime_error("the line has no SIP account");

    current_call = std::make_shared<voip::Call>(*line->pj_account);
    // The line shares the call while it runs; close_call has to drop both references.
    line->current_call = current_call;
    trace("① makeCall 前");
    current_call->makeCall("sip:" + escape_user(num) + "@" + server.host + ":" + server.port, voip::CallOpParam(true));
    trace("① makeCall OK");

    // The fallback when the announcement is missing or its header cannot be read. Otherwise 56000
    // frames at 8000 per second give 7.0 s, after which an answered call is ended.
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
    // Made anew for each call, before the loop, because start_recorder uses it without a null test
    // and teardown destroys it.
    recorder = std::make_unique<voip::AudioMediaRecorder>();

    // Each is set on the first pass that finds its phase, so guidance and ringing are timed from
    // their own start and not from the dialling.
    std::optional<Clock::time_point> early_media_start;
    std::optional<Clock::time_point> ringing_start;
    std::size_t codes_seen = 0;
    voip::CallInfo info;    // filled anew on every pass, without allocating
    for (;;) {
        // Does not wait for events; the sleep at the end of the loop sets the pace.
        ep.libHandleEvents(0);
        try {
            current_call->getInfo(info);
        } catch (const voip::Error&) {
            // A call that can no longer be read is over; what was gathered so far still goes
            // through teardown and apply_outcome.
            break;
        }
        // Every code in arrival order, so one that came and went between two
        // passes still counts.
        take_codes(info.statusCodes, codes_seen);
        if (info.state == voip::PJSIP_INV_STATE_DISCONNECTED) {
            // The final code (a time-out has none of the far end's); a 487
            // standing for our own CANCEL is no verdict of the far end.
            if (!info.hungUpByUs)
                add_code(info.lastStatusCode);
            break;
        }
        // Codes are only added during a call, so these flags stay set once true. Hence the order
        // of the branches below: an answer outranks guidance, and guidance outranks ringing, even
        // if a 180 arrives after the 183.
        const bool answered = sip_times_contains(sip_times, 200);
        const bool early = sip_times_contains(sip_times, 183);
        const bool ringing = sip_times_contains(sip_times, 180);

        // A failed start leaves recording false, so the next pass tries again.
        if ((early || answered) && !recording)
            start_recorder(num);
        if (answered && !player)
            start_player(num);

        const auto now = Clock::now();
        if (answered) {
            // Timed from the first pass that sees the 200, and set once, so later passes measure
            // the same span.
            if (!ok_timer_started) {
                ok_timer_start_time = now;
                ok_timer_started = true;
                trace("[" + num + "] ➔ 【応答】相手が電話に出ました。ワンギリ対策アナウンスを流します。");
            }
            const double elapsed = seconds(now - ok_timer_start_time);
            trace([&] {
                return "[" + num + "] 通話中（アナウンス再生中）: " + two_decimals(elapsed) + " 秒 / 目標: " +
                       two_decimals(announce_duration) + " 秒";
            });
            // Written on every pass: if the far end hangs up before the announcement is over, the
            // last duration stands. 3.14 s is stored as 3.1.
            result.sip_code = 200;
            result.duration = round_to(elapsed, 1);
            if (elapsed >= announce_duration) {
                trace("[" + num + "] ➔ アナウンスの再生が完了しました。こちらから電話を切ります。");
                local_hangup = true;
                result.duration = round_to(elapsed, 1);
                try {
                    current_call->hangup(voip::CallOpParam());
                } catch (const voip::Error& e) {
                    trace(std::string("切断エラー (スルーして脱出): ") + e.what());
                }
                // Leaves even when the hangup failed; close_call tries once more.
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
                local_hangup = true;
                ignore_voip_failure([&] { current_call->hangup(voip::CallOpParam()); });
                result.sip_code = 183;
                // Set here so that apply_outcome keeps it; only a hit in the recording replaces
                // it.
                result.status = "NO_ANSWER";
                result.reason = "接続前ガイダンス応答のままタイムアウト（" + std::to_string(record_seconds) + "秒経過）";
                break;
            }
        } else if (ringing) {
            if (!ringing_start)
                ringing_start = now;
            const double elapsed = seconds(now - *ringing_start);
            trace([&] {
                return "[" + num + "] 呼出音（プルルル）鳴動中: " + two_decimals(elapsed) + " 秒 / 目標: " +
                       std::to_string(call_timeout) + " 秒";
            });
            // With the default of 5 s the call is cancelled on the first pass at least 5 s after
            // ringing was first seen.
            if (elapsed >= call_timeout) {
                trace("[" + num + "] ➔ 誰も出ないため、呼出タイムアウト（" + std::to_string(call_timeout) +
                      "秒経過）として発信を終了します。");
                local_hangup = true;
                ignore_voip_failure([&] { current_call->hangup(voip::CallOpParam()); });
                result.sip_code = 180;
                result.status = "NO_ANSWER";
                result.reason = "通常の呼出のままタイムアウト（" + std::to_string(call_timeout) + "秒経過）";
                break;
            }
        } else if (now - call_start_time >= std::chrono::seconds(call_timeout) + timing.no_progress_grace) {
            // Nothing but 100 Trying, or nothing at all: the line must not be
            // held for ever.
            trace("[" + num + "] ➔ 呼出も応答も無いため、" + two_decimals(seconds(now - call_start_time)) +
                  "秒で発信を終了します。");
            // No status is set on this way out: apply_outcome judges by the last code, and without
            // one the no-code rule of check_number applies.
            local_hangup = true;
            ignore_voip_failure([&] { current_call->hangup(voip::CallOpParam()); });
            break;
        }
        std::this_thread::sleep_for(timing.poll);
    }

    // Closes the recording first, since the next call scans that file.
    teardown(num);
    apply_outcome(result, num, settings);
}

void SipChecker::take_codes(const std::vector<int>& codes, std::size_t& seen)
{
    // The caller keeps the position between passes: after {100, 180} has been taken, {100, 180,
    // 183} adds only the 183.
    for (; seen < codes.size(); ++seen)
        add_code(codes[seen]);
}

void SipChecker::add_code(int code)
{
    // 0 stands for no code and must not replace the last real one.
    if (code == 0)
        return;
    last_code = code;
    // Only the first arrival is timed, so a repeated 180 keeps its earliest time, while last_code
    // above follows every arrival.
    if (!sip_times_contains(sip_times, code))
        sip_times.emplace_back(code, round_to(since_start(), 3));
}

namespace {

voip::AudioMedia call_audio(const voip::Call& call)
{
    try {
        // Index 0 is tried first and -1 after a failure; if that fails too, the error reaches the
        // caller.
        return call.getAudioMedia(0);
    } catch (const voip::Error&) {
        return call.getAudioMedia(-1);
    }
}

} // namespace

void SipChecker::start_recorder(const std::string& num)
{
    // Stays empty until this call has created the file itself, so the cleanup below cannot delete
    // a recording of another line.
    fs::path claimed;
    try {
        fs::create_directories(recording_dir);
        const std::string stem = std::string(recording_dir) + "/" + file_name_part(num) + "_" +
                                 std::to_string(std::time(nullptr));
        // The same number on two lines in one second must not share a file.
        filename = stem + ".wav";
        // Tries stem.wav, then stem_2.wav up to stem_99.wav. A directory that takes no files fails
        // each of the 99 tries and ends in the same throw.
        for (int n = 2; !create_new_file(filename); ++n) {
            if (n > 99)
                throw std::runtime_error("no free recording name for " + stem);
            filename = stem + "_" + std::to_string(n) + ".wav";
        }
        claimed = filename;
        trace("[" + num + "] ➔ 物理WAVファイルの生成命令を出します: " + filename);
        recorder->createRecorder(filename);
        call_audio(*current_call).startTransmit(*recorder);
        // Set last, once audio flows into the file: teardown and apply_outcome take it to mean
        // that there is a recording.
        recording = true;
        trace("[" + num + "] o AudioMediaRecorder 物理ファイルの生成に成功しました!");
    } catch (const std::exception& e) {
        trace("[" + num + "] x Recorder 起動失敗: " + e.what());
        if (!claimed.empty()) {
            // The error_code form keeps a failed removal from throwing out of the handler.
            std::error_code ignored;
            fs::remove(claimed, ignored);   // the next pass takes a new name
        }
    }
}

void SipChecker::start_player(const std::string& num)
{
    if (!fs::exists(announce_file)) {
        trace("[" + num + "] ▲ 警告: 案内音声ファイル(" + announce_file + ")が見つかりません。");
        return;
    }
    trace("[" + num + "] ➔ ワンギリ対策アナウンスを相手に流します: " + announce_file);
    // Set before the file is opened, so a player that fails to start is not tried again on the
    // next pass; the call goes on without the announcement.
    player = std::make_unique<voip::AudioMediaPlayer>();
    try {
        player->createPlayer(announce_file);
        player->startTransmit(call_audio(*current_call));
    } catch (const voip::Error& e) {
        trace("[" + num + "] x Player 起動失敗: " + e.what());
    }
}

void SipChecker::teardown(const std::string& num)
{
    if (player) {
        // Disconnected while both ends still exist; if the far end has hung up, the failure is
        // expected and ignored.
        ignore_voip_failure([&] { player->stopTransmit(call_audio(*current_call)); });
        player.reset();
        trace("[" + num + "] AudioMediaPlayer を安全にクローズしました。");
    }
    // The flag stays true after the recorder is gone, because apply_outcome uses it to decide
    // whether there is a file to scan.
    if (recording) {
        ignore_voip_failure([&] { call_audio(*current_call).stopTransmit(*recorder); });
        recorder.reset();   // closes the WAV file
        trace("[" + num + "] AudioMediaRecorder を安全にクローズしました。");
        std::this_thread::sleep_for(timing.recorder_close_pause);
    }
}

std::string SipChecker::detect_voice_guidance(const SettingsManager* settings, const std::string& wavfile)
{
    // UNKNOWN matches none of the labels in apply_outcome, so the tone and machine scans still get
    // their turn.
    if (!settings)
        return "UNKNOWN";
    const speech::KeywordLists lists{settings->get("not_service"), settings->get("number_error"),
                                     settings->get("voicemail"), settings->get("fax")};
    // Collected and written line by line, so other lines' traces do not cut in.
    std::ostringstream lines;
    auto flush = [&lines] {
        std::istringstream in(lines.str());
        for (std::string line; std::getline(in, line);)
            trace(line);
    };
    try {
        // Besides the label it fills voice_text_, which check_number hands out as the result's
        // text.
        std::string label = speech::detect_voice_guidance(*model, &lists, wavfile, voice_text_, lines);
        flush();
        return label;
    } catch (...) {
        // What was collected before the failure is still traced; the exception then goes on to
        // check_number.
        flush();
        throw;
    }
}

// Turns the finished call into a verdict. With a recording, keywords come first, then the fax
// tone, then the answering machine, and a later test runs only when the earlier ones found
// nothing. Without one, the last SIP code decides, unless the loop has already set a status.
void SipChecker::apply_outcome(CheckResult& result, const std::string& num, const SettingsManager* settings)
{
    const bool answered = sip_times_contains(sip_times, 200);
    const bool early = sip_times_contains(sip_times, 183);
    std::error_code missing;
    if (recording && fs::exists(filename, missing)) {
        trace("[" + num + "] ➔ 録音ファイルを確認。Vosk音声解析を実行します。");
        // An answered call that ended within 0.05 s of being noticed has rounded to 0.0; it is
        // measured up to now instead, which includes the pause of the teardown.
        if (result.duration == 0.0 && ok_timer_started)
            result.duration = round_to(seconds(Clock::now() - ok_timer_start_time), 1);
        const std::string label = detect_voice_guidance(settings, filename);
        // The code is replaced only when its condition holds; otherwise the one set in the loop
        // stands.
        auto hit = [&](const char* status, const char* reason, const char* voice, bool code_applies, int code) {
            result.status = status;
            result.reason = reason;
            result.voice = voice;
            if (code_applies)
                result.sip_code = code;
        };
        if (label == "NOT_IN_SERVICE") {
            // Guidance heard after a 183 is reported as 183, even when a 200 followed.
            hit("無効番号", "ガイダンス検知", "未使用番号ワードにヒット", early, 183);
        } else if (label == "NUMBER_ERROR") {
            hit("無効番号", "ガイダンス検知", "番号誤りワードにヒット", early, 183);
        } else if (label == "VOICEMAIL") {
            hit("留守番電話", "ガイダンス検知", "留守番電話ワードにヒット", early, 183);
        } else if (label == "FAX") {
            hit("FAX接続", "ガイダンス検知", "FAXワードにヒット", answered, 200);
        } else if (answer_tone(settings, filename)) {
            // The scan itself is the condition, so the file is read for tones only when no keyword
            // matched.
            hit("FAX接続", "FAX信号音検知", "FAX信号音を検知", answered, 200);
        } else if (const auto machine = answered ? answering_machine(settings, filename, sip_times) : std::nullopt) {
            const bool beep = machine->cue == speech::MachineAnswer::Cue::Beep;
            // Has to outlive the call of hit below, which is given only a pointer to its
            // characters.
            const std::string voice = beep ? "発信音 " + std::to_string(machine->beep_hz) + " Hz"
                                           : "応答メッセージ " + two_decimals(machine->seconds) + " 秒";
            hit("留守番電話", beep ? "留守番電話の発信音を検知" : "応答メッセージの長さから判定", voice.c_str(), true, 200);
        } else {
            result.voice = "";
            // Reached when nothing in the recording gave a hit: an answered call then counts as a
            // number in service.
            if (result.status == "UNKNOWN" && answered) {
                result.status = "応答あり（稼働中）";
                result.sip_code = 200;
                result.reason = "通話接続 (設定ワード該当なし)";
            }
        }
        return;
    }

    // check_number's no-code rule asks for a duration of exactly 0.0, so it has to be zero here
    // for a call without any code.
    result.duration = 0.0;
    result.voice = "";
    // A time-out in the loop has already set status, reason and code.
    if (result.status != "UNKNOWN")
        return;
    result.status = "不在(応答なし)";
    if (!last_code)
        return;   // the no-code rule decides
    const int code = *last_code;
    const std::string text = std::to_string(code);
    result.sip_code = code;
    // Codes 100, 180 and 486 in turn give busy: the last code counts, not the ringing before it.
    if (code == 486) {
        result.status = "話し中";
        result.reason = "486 Busy Here (話し中)";
    } else if (code == 403 || code == 603) {
        result.status = "着信拒否";
        result.reason = text + " 着信拒否 (サーバー拒絶)";
    } else if (code == 404 || code == 480 || code == 484 || code == 487) {
        result.status = "無効番号";
        result.reason = text + " 無効番号(廃止または入力ミス)";
    } else if (sip_times_contains(sip_times, 180)) {
        result.reason = "呼出タイムアウト (" + std::to_string(call_timeout) + "秒経過)";
    } else {
        result.reason = "タイムアウト (SIP: " + text + ")";
    }
}

void SipChecker::close_call()
{
    if (current_call) {
        voip::CallOpParam prm;
        prm.statusCode = 603;
        // The call has often ended by now, so a failure is ignored; this hangup matters when an
        // exception left the loop with the call still up.
        ignore_voip_failure([&] { current_call->hangup(prm); });
        current_call.reset();
    }
    // The line may be null here, since place_and_follow reports that by throwing and this still
    // runs afterwards.
    if (line)
        line->current_call.reset();
}
