// The network's announcements in early media, heard by the real speech
// model two ways: as they come (the early decision: the call ends once the
// settled words name a class) and as a whole recording after the early-
// media limit (as without it). For each announcement it prints the seconds
// from the first 183 to our CANCEL and the verdict, both ways side by side;
// then the median for the not-in-service announcements, the number of
// verdicts that differ, and the CPU per call-second of 8 lines in early
// media with the streaming on and off.
//
//   bench_early_decision [--model DIR] [--lines N] [--step MS]
//
// The announcements are spoken by the tests' voices (Open JTalk at three
// speeds, pitches and qualities, and espeak-ng) through the telephone band,
// with and without line noise, and loop with a pause as the networks play
// them; the model is the tests' unless --model names another. The calls are played on a clock of the
// recording: the early decision's time is when the listener, fed every
// --step ms as the check feeds it, had its settled words name a class,
// counting the time it spent hearing (on one line that has a core to
// itself). The CPU figures run --lines threads at real-time pace.

#include "bench_output.h"

#include "support/audio_fixture.h"
#include "support/real_speech_model.h"
#include "support/spoken_audio.h"
#include "support/temp_work_dir.h"

#include "engine/check/default_keywords.h"
#include "engine/check/early_listener.h"
#include "engine/check/verdict.h"
#include "data/settings.h"
#include "speech/announcement_class.h"
#include "speech/keyword_match.h"
#include "speech/model_loader.h"
#include "speech/resampler.h"
#include "speech/speech_model.h"
#include "speech/voice_guidance.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 8000;
constexpr double kLimitSeconds = 7.0;

struct Announcement {
    const char* name;
    speech::AnnouncementClass heard_as;   // what it is
    const char* text;                     // for Open JTalk
    const char* kana;                     // for espeak-ng, which reads no kanji
};

const Announcement kAnnouncements[] = {
    {"not_in_service", speech::AnnouncementClass::not_in_service,
     "おかけになった電話番号は、現在使われておりません。番号をお確かめになって、おかけ直しください。",
     "おかけになったでんわばんごうわ、げんざいつかわれておりません。ばんごうをおたしかめになって、おかけなおしください。"},
    {"not_in_service_short", speech::AnnouncementClass::not_in_service,
     "この電話番号は、現在使われておりません。", "このでんわばんごうわ、げんざいつかわれておりません。"},
    {"check_number", speech::AnnouncementClass::number_error,
     "おかけになった電話番号を、もう一度お確かめください。",
     "おかけになったでんわばんごうを、もういちどおたしかめください。"},
    {"number_changed", speech::AnnouncementClass::number_changed,
     "おかけになった電話番号は、変更になっております。新しい番号をお調べのうえ、おかけ直しください。",
     "おかけになったでんわばんごうわ、へんこうになっております。あたらしいばんごうをおしらべのうえ、おかけなおしください。"},
    {"out_of_reach", speech::AnnouncementClass::out_of_reach,
     "おかけになった電話は、電波の届かない場所にあるか、電源が入っていないため、かかりません。",
     "おかけになったでんわわ、でんぱのとどかないばしょにあるか、でんげんがはいっていないため、かかりません。"},
    {"refused", speech::AnnouncementClass::refused, "おかけになった電話は、お客様のご希望によりおつなぎできません。",
     "おかけになったでんわわ、おきゃくさまのごきぼうにより、おつなぎできません。"},
    {"congestion", speech::AnnouncementClass::congestion,
     "ただいま大変混み合っております。しばらくたってから、おかけ直しください。",
     "ただいま、たいへんこみあっております。しばらくたってから、おかけなおしください。"},
    {"voicemail", speech::AnnouncementClass::voicemail,
     "ただいま電話に出ることができません。発信音のあとに、メッセージをお話しください。",
     "ただいま、でんわにでることができません。はっしんおんのあとに、めっせーじをおはなしください。"},
};

// The announcement as the line carries it: 8 kHz, telephone band, looped
// with a pause to the early-media limit. Empty when the tools are missing.
std::vector<int16_t> line_audio(const Announcement& a, const spoken::Voice& v, bool noisy)
{
    spoken::speak(v.espeak ? a.kana : a.text, v, noisy, "line.wav", 0.3);
    const std::vector<int16_t> once = audio::read_wav("line.wav").mono();
    std::vector<int16_t> out;
    const std::size_t total = static_cast<std::size_t>(kLimitSeconds * kRate);
    while (out.size() < total) {
        out.insert(out.end(), once.begin(), once.end());
        out.insert(out.end(), kRate / 2, 0);   // the networks pause before they play it again
    }
    out.resize(total);
    return out;
}

// The row judge() gives an early-media call with this label.
std::string verdict_of(speech::AnnouncementClass heard, check::Limit limit)
{
    check::Observation seen;
    seen.sip_times = {{100, 0.05}, {183, 0.2}};
    seen.last_code = 183;
    seen.limit = limit;
    seen.recorded = true;
    seen.announcement = heard;
    const check::Judgement outcome = check::judge(seen);
    if (const auto* v = std::get_if<check::Verdict>(&outcome))
        return v->status + "/" + v->reason;
    if (const auto* p = std::get_if<check::PathFailure>(&outcome))
        return "path_failure/" + p->cause;
    return "other";
}

double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct EarlyPass {
    speech::AnnouncementClass decided = speech::AnnouncementClass::none;
    double seconds = kLimitSeconds;   // 183 to CANCEL
    std::string settled;
    // Undecided: what the listener's words of the whole limit name.
    speech::AnnouncementClass at_the_limit = speech::AnnouncementClass::none;
};

// Fed every `step` of audio; the clock runs at the audio's pace or, while
// the listener is busy, at its own.
EarlyPass hear_early(speech::Model& model, const speech::KeywordLists& lists, const std::vector<int16_t>& audio,
                     std::size_t step)
{
    EarlyListener listener(model, lists);
    EarlyPass pass;
    double clock = 0.0;
    for (std::size_t at = 0; at < audio.size(); at += step) {
        const std::size_t n = std::min(step, audio.size() - at);
        clock = std::max(clock, static_cast<double>(at + n) / kRate);
        const auto start = Clock::now();
        const speech::AnnouncementClass cls = listener.hear(audio.data() + at, n, static_cast<double>(at + n) / kRate);
        clock += std::chrono::duration<double>(Clock::now() - start).count();
        if (cls != speech::AnnouncementClass::none) {
            pass.decided = cls;
            pass.seconds = std::min(clock, kLimitSeconds);
            break;
        }
    }
    pass.settled = listener.settled();
    if (pass.decided == speech::AnnouncementClass::none) {
        // As the check does: the words of all 7 s are the listener's.
        std::string all = listener.finish(nullptr, 0);
        std::erase(all, ' ');
        pass.at_the_limit = speech::match_keyword_lists(lists, all);
    }
    return pass;
}

// The alternative the settled words leave: also decide on the current
// utterance once two hearings of it, a second of audio apart, name the same
// class (partial_text() is heard again after each second of new audio).
EarlyPass hear_partials(speech::Model& model, const speech::KeywordLists& lists, const std::vector<int16_t>& audio,
                        std::size_t step)
{
    auto only = [](const speech::AnnouncementClassInfo& info) { return info.decides_early; };
    speech::Resampler up(kRate, 16000);
    std::unique_ptr<speech::Recognizer> recognizer = model.new_recognizer(16000.0f);
    EarlyPass pass;
    double clock = 0.0;
    std::string last_partial;
    speech::AnnouncementClass last = speech::AnnouncementClass::none;
    for (std::size_t at = 0; at < audio.size(); at += step) {
        const std::size_t n = std::min(step, audio.size() - at);
        clock = std::max(clock, static_cast<double>(at + n) / kRate);
        const auto start = Clock::now();
        std::vector<int16_t> heard;
        up.feed(audio.data() + at, n, [&](const int16_t* x, std::size_t m) { heard.insert(heard.end(), x, x + m); });
        recognizer->accept(heard.data(), heard.size());
        std::string settled = recognizer->settled_text();
        std::erase(settled, ' ');
        speech::AnnouncementClass cls = speech::match_keyword_lists(lists, settled, only);
        if (cls == speech::AnnouncementClass::none) {
            std::string partial = recognizer->partial_text();
            std::erase(partial, ' ');
            if (partial != last_partial) {
                const speech::AnnouncementClass now = speech::match_keyword_lists(lists, partial, only);
                if (now != speech::AnnouncementClass::none && now == last)
                    cls = now;
                last = now;
                last_partial = partial;
            }
        }
        clock += std::chrono::duration<double>(Clock::now() - start).count();
        if (cls != speech::AnnouncementClass::none) {
            pass.decided = cls;
            pass.seconds = std::min(clock, kLimitSeconds);
            pass.settled = last_partial;
            break;
        }
    }
    return pass;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Announcements heard as they come and as a whole recording"};
    std::string model_dir = real_speech::directory().string();
    int lines = 8;
    int step_ms = 200;
    app.add_option("--model", model_dir, "The model's folder");
    app.add_option("--lines", lines, "Lines in early media at once, for the CPU figures")->check(CLI::Range(1, 64));
    app.add_option("--step", step_ms, "How often the listener is fed, in ms")->check(CLI::Range(20, 2000));
    if (const auto done = bench::parse(app, argc, argv))
        return *done;
    const char* name = "early_decision";
    const fs::path model_path = fs::absolute(model_dir);
    std::FILE* out = bench::figures_apart();

    TempWorkDir dir;
    std::shared_ptr<speech::Model> model;
    try {
        model = speech::load_model(model_path);
    } catch (const std::exception& e) {
        return bench::fail(name, std::string("no speech model: ") + e.what());
    }
    SettingsManager settings;   // no file: every class's default list
    const speech::KeywordLists lists = keyword_lists(settings);
    const std::size_t step = static_cast<std::size_t>(step_ms) * kRate / 1000;

    struct Case {
        std::string name;
        std::vector<int16_t> audio;
        bool not_in_service;
    };
    std::vector<Case> cases;
    if (const std::string why = spoken::unavailable(); !why.empty())
        return bench::fail(name, why);
    for (const Announcement& a : kAnnouncements) {
        for (const spoken::Voice& v : spoken::voices()) {
            for (const bool noisy : {false, true}) {
                cases.push_back({std::string(a.name) + "/" + v.name + (noisy ? "_noisy" : ""), line_audio(a, v, noisy),
                                 a.heard_as == speech::AnnouncementClass::not_in_service});
            }
        }
    }

    bench::note("early: the listener's seconds from the first 183 to CANCEL; whole: the early-media limit, "
                "then the recording heard after the call", out);
    int differ = 0, wrong_class = 0, decided = 0, partial_differ = 0;
    std::vector<double> nis_early, nis_partial, nis_heard_early;   // the last: those the whole pass heard as such
    double whole_cpu = 0.0, early_cpu = 0.0, partial_cpu = 0.0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string wav = "case" + std::to_string(i) + ".wav";
        audio::write_wav(wav, c.audio, kRate);

        double cpu0 = cpu_seconds();
        std::string voice_text;
        std::ostringstream trace;
        const speech::AnnouncementClass whole_heard = speech::detect_voice_guidance(*model, &lists, wav, voice_text, trace);
        whole_cpu += cpu_seconds() - cpu0;

        cpu0 = cpu_seconds();
        const EarlyPass early = hear_early(*model, lists, c.audio, step);
        early_cpu += cpu_seconds() - cpu0;
        cpu0 = cpu_seconds();
        const EarlyPass partial = hear_partials(*model, lists, c.audio, step);
        partial_cpu += cpu_seconds() - cpu0;
        const bool early_decided = early.decided != speech::AnnouncementClass::none;
        decided += early_decided;

        const std::string whole_verdict = verdict_of(whole_heard, check::Limit::early_media);
        const std::string early_verdict = early_decided
                                              ? verdict_of(early.decided, check::Limit::early_decision)
                                              : verdict_of(early.at_the_limit, check::Limit::early_media);
        differ += whole_verdict != early_verdict;
        const std::string partial_verdict = partial.decided != speech::AnnouncementClass::none
                                                ? verdict_of(partial.decided, check::Limit::early_decision)
                                                : whole_verdict;
        partial_differ += whole_verdict != partial_verdict;
        const std::string expected(speech::label_of(
            std::find_if(std::begin(kAnnouncements), std::end(kAnnouncements),
                         [&](const Announcement& a) { return c.name.rfind(a.name, 0) == 0 && c.name[std::string(a.name).size()] == '/'; })
                ->heard_as));
        wrong_class += std::string(speech::label_of(whole_heard)) != expected;
        if (c.not_in_service) {
            if (whole_heard == speech::AnnouncementClass::not_in_service)
                nis_heard_early.push_back(early.seconds);
            nis_early.push_back(early.seconds);
            nis_partial.push_back(partial.seconds);
        }

        bench::Figures(name)
            .add("case", c.name)
            .add("early_s", early.seconds, 2)
            .add("early_verdict", early_verdict)
            .add("whole_s", kLimitSeconds, 2)
            .add("whole_verdict", whole_verdict)
            .add("partial_s", partial.seconds, 2)
            .add("partial_verdict", partial_verdict)
            .add("expected", expected)
            .print(out);
        bench::note("  whole transcript: " + voice_text, out);
        bench::note("  settled early:    " + early.settled, out);
    }
    bench::Figures(name)
        .add("cases", static_cast<int>(cases.size()))
        .add("decided_early", decided)
        .add("verdicts_differ", differ)
        .add("whole_class_wrong", wrong_class)
        .add("not_in_service_median_early_s", median(nis_early), 2)
        .add("not_in_service_median_whole_s", kLimitSeconds, 2)
        .add("not_in_service_heard", static_cast<int>(nis_heard_early.size()))
        .add("not_in_service_heard_median_early_s", median(nis_heard_early), 2)
        .add("partial_verdicts_differ", partial_differ)
        .add("not_in_service_median_partial_s", median(nis_partial), 2)
        .add("whole_pass_cpu_per_call_s", whole_cpu / (kLimitSeconds * cases.size()), 3)
        .add("early_pass_cpu_per_call_s", early_cpu / (kLimitSeconds * cases.size()), 3)
        .add("partial_pass_cpu_per_call_s", partial_cpu / (kLimitSeconds * cases.size()), 3)
        .print(out);

    // N lines in early media at once, fed at real-time pace for the whole
    // limit (the announcement that decides nothing is the dearer case):
    // streaming on (its words then are the listener's), then off (the
    // recording heard after the call instead).
    // One that a pause settles, so the listener's recogniser works.
    const std::size_t looping_index = 2 * spoken::voices().size();   // not_in_service_short, the first voice
    const Case& looping = cases.at(looping_index);
    const std::string looping_wav = "case" + std::to_string(looping_index) + ".wav";
    auto round = [&](bool streaming) {
        std::atomic<bool> failed{false};
        const double cpu0 = cpu_seconds();
        const auto wall0 = Clock::now();
        std::vector<std::thread> threads;
        speech::KeywordLists none_hit = lists;
        for (const speech::AnnouncementClassInfo& info : speech::announcement_classes())
            none_hit.set(info.id, "");   // heard to the end: nothing ends it early
        for (int l = 0; l < lines; ++l) {
            threads.emplace_back([&, l] {
                try {
                    if (streaming) {
                        EarlyListener listener(*model, none_hit);
                        const auto start = Clock::now();
                        for (std::size_t at = 0; at < looping.audio.size(); at += step) {
                            std::this_thread::sleep_until(start + std::chrono::milliseconds(step_ms) * (at / step));
                            const std::size_t n = std::min(step, looping.audio.size() - at);
                            listener.hear(looping.audio.data() + at, n, static_cast<double>(at + n) / kRate);
                        }
                        listener.finish(nullptr, 0);
                    } else {
                        std::this_thread::sleep_for(std::chrono::duration<double>(kLimitSeconds));
                        std::string text;
                        std::ostringstream trace;
                        speech::detect_voice_guidance(*model, &lists, looping_wav, text, trace);
                    }
                } catch (const std::exception&) {
                    failed = true;
                }
                (void)l;
            });
        }
        for (std::thread& t : threads)
            t.join();
        const double cpu = cpu_seconds() - cpu0;
        const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
        bench::Figures(name)
            .add("lines", lines)
            .add("streaming", streaming ? "on" : "off")
            .add("cpu_per_call_s", cpu / (lines * kLimitSeconds), 3)
            .add("wall_s", wall, 2)
            .add("failed", failed ? 1 : 0)
            .print(out);
    };
    round(true);
    round(false);
    return differ == 0 ? bench::kMeasured : bench::kFailed;
}
