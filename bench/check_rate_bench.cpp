// Numbers checked per minute on one line against a far end that refuses
// every call at once (486), next to the most a 50 ms poll would allow, and
// how often the speech model was loaded for them.
//
//   bench_check_rate [checks]        (default 100)
//
// A check whose verdict is not the far end's busy is lost: the far end did
// not answer it as asked.
//
// A refused call is never recorded, so the 0.5 s pause after closing a
// recording does not apply. A check that polled its call every 50 ms spent
// one poll period on each such number (its first pass finds the call still
// trying, the next one ended); a check that waits on its call ends when the
// 486 arrives, and times it then: "code_ms" is the 486's time as the rows
// show it, "poll_ceiling_per_minute" what the poll allowed.

#include "bench_output.h"

#include "support/sipp_peer.h"
#include "support/temp_work_dir.h"
#include "support/test_endpoint.h"
#include "support/test_speech_model.h"

#include "data/settings.h"
#include "engine/check/sip_checker.h"
#include "speech/speech_model.h"
#include "voip/account.h"
#include "voip/endpoint.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    constexpr const char* name = "bench_check_rate";
    int checks = 100;
    CLI::App app{"Numbers checked per minute on one line against a far end that refuses every call (486).", name};
    app.add_option("checks", checks, "Checks, default 100")->check(CLI::Range(1, 1000000));
    if (auto done = bench::parse(app, argc, argv))
        return *done;
    if (SippPeer::executable().empty())
        return bench::fail(name, "SIPp is not installed (Debian: sip-tester)");
    TempWorkDir dir;
    SettingsManager settings;
    settings.save();

    SippOptions options;
    options.scenario = "final_code.xml";
    options.substitutions = {{"code", "486"}, {"reason", "Busy Here"}};
    options.calls = checks;
    options.timeout = std::chrono::seconds(60 + checks);
    SippPeer far_end(options);
    if (!far_end.start())
        return bench::fail(name, "SIPp did not start: " + far_end.error());

    auto ep = start_test_endpoint();
    AccountList accounts(1);
    accounts[0].server = far_end.address();
    auto line = std::make_shared<SipLine>();
    line->account = &accounts[0];
    line->pj_account = std::make_shared<voip::Account>();
    voip::AccountConfig config;
    config.idUri = "sip:1001@127.0.0.1";
    line->pj_account->create(config);

    auto model = std::make_shared<TestSpeechModel>("");
    speech::SharedModel speech_model([model](const std::filesystem::path&) { return model; });

    // The checks' trace lines would swamp the figures.
    std::fflush(stdout);
    const int shown = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);

    std::map<std::string, int> verdicts;
    double code_seconds = 0;
    int codes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < checks; ++i) {
        SipChecker checker(*ep, line, speech_model);
        checker.register_thread();
        {
            const CheckOutcome outcome = checker.check_number("0312345678", &settings);
            verdicts[std::holds_alternative<check::PathFailure>(outcome.outcome) ? "回線エラー" : outcome.result.status]++;
            for (const auto& [code, at] : outcome.result.sip_times.value_or(SipTimes{}))
                if (code == 486) {
                    code_seconds += at;
                    ++codes;
                }
        }
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::fflush(stdout);
    ::dup2(shown, STDOUT_FILENO);
    ::close(null);
    ::close(shown);

    const int busy = verdicts["話し中"];
    const double per_minute = checks * 60.0 / elapsed;
    const double ceiling = 60.0 / 0.050;
    bench::Figures figures(name);
    figures.add("checks", checks).add("busy", busy).add("lost", checks - busy).add("seconds", elapsed, 2);
    figures.add("ms_each", elapsed * 1000.0 / checks, 1).add("per_minute", per_minute, 0);
    figures.add("code_ms", codes ? code_seconds * 1000.0 / codes : 0.0, 1);
    figures.add("poll_ceiling_per_minute", ceiling, 0).add("of_poll_ceiling_pct", 100.0 * per_minute / ceiling, 0);
    figures.add("model_loads", speech_model.loads());
    figures.print();
    for (const auto& [status, count] : verdicts)
        bench::note("verdict " + status + ": " + std::to_string(count));
    if (busy == 0)
        return bench::fail(name, "nothing was recorded: no check got the far end's 486");
    if (busy < checks)
        return bench::fail(name, std::to_string(checks - busy) + " of " + std::to_string(checks) + " checks lost");
    return bench::kMeasured;
}
