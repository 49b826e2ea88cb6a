// Numbers checked per minute on one line against a far end that refuses
// every call at once (486), next to the most the 50 ms poll allows, and how
// often the speech model was loaded for them.
//
//   bench_check_rate [checks]        (default 100)
//
// A refused call is never recorded, so the 0.5 s pause after closing a
// recording does not apply: the poll alone bounds the rate. The first pass
// right after the INVITE finds the call still trying, the next one, 50 ms
// later, finds it ended: one poll period per number.

#include "support/sipp_peer.h"
#include "support/temp_work_dir.h"
#include "support/test_endpoint.h"
#include "support/test_speech_model.h"

#include "data/settings.h"
#include "engine/sip_checker.h"
#include "speech/speech_model.h"
#include "voip/account.h"
#include "voip/endpoint.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    const int checks = argc > 1 ? std::atoi(argv[1]) : 100;
    if (checks <= 0 || SippPeer::executable().empty()) {
        std::fprintf(stderr, "usage: bench_check_rate [checks > 0]; needs sipp\n");
        return 2;
    }
    TempWorkDir dir;
    SettingsManager settings;
    settings.save();

    SippOptions options;
    options.scenario = "final_code.xml";
    options.substitutions = {{"code", "486"}, {"reason", "Busy Here"}};
    options.calls = checks;
    options.timeout = std::chrono::seconds(60 + checks);
    SippPeer far_end(options);
    if (!far_end.start()) {
        std::fprintf(stderr, "sipp: %s\n", far_end.error().c_str());
        return 1;
    }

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
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < checks; ++i) {
        SipChecker checker(*ep, line, speech_model);
        checker.register_thread();
        {
            const CheckOutcome outcome = checker.check_number("0312345678", &settings);
            verdicts[outcome.path_failure ? "回線エラー" : outcome.result.status]++;
        }
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::fflush(stdout);
    ::dup2(shown, STDOUT_FILENO);
    ::close(null);
    ::close(shown);

    const double per_minute = checks * 60.0 / elapsed;
    const double ceiling = 60.0 / 0.050;
    std::printf("checks: %d in %.2f s, %.1f ms each\n", checks, elapsed, elapsed * 1000.0 / checks);
    std::printf("numbers per minute: %.0f of at most %.0f (%.0f %%)\n", per_minute, ceiling, 100.0 * per_minute / ceiling);
    std::printf("model loads: %d\n", speech_model.loads());
    for (const auto& [status, count] : verdicts)
        std::printf("verdict %s: %d\n", status.c_str(), count);
    return 0;
}
