#include "cli/check_command.h"

#include "cli/console.h"
#include "cli/session.h"
#include "cli/stop_signal.h"
#include "data/result_manager.h"
#include "data/settings.h"
#include "data/settings_keys.h"
#include "engine/campaign/calling_hours.h"
#include "engine/campaign/campaign.h"
#include "engine/campaign/refusals.h"
#include "engine/check/check_log.h"
#include "engine/check/sip_checker.h"
#include "engine/lines/sip_manager.h"
#include "engine/campaign/speech_model_check.h"

#include <chrono>
#include <memory>

namespace {

constexpr int kFailed = 1;

} // namespace

CheckCommand::CheckCommand(Console& console_, const StopSignal& signals_, speech::ModelLoader model_loader_)
    : console(console_), signals(signals_), model_loader(std::move(model_loader_))
{
}

int CheckCommand::run(int line, const std::vector<std::string>& numbers)
{
    std::unique_ptr<Session> session = Session::open(console);
    if (!session)
        return kFailed;
    const AccountList accounts = session->settings->get_accounts();
    if (line < 0 || static_cast<std::size_t>(line) >= accounts.size()) {
        console.notice("❌ 回線 " + std::to_string(line) + " はありません: " + SettingsManager::file_path().string() +
                       " のアカウントは " + std::to_string(accounts.size()) + " 件です。");
        return kFailed;
    }
    // A check is a real call to a real person: the same hours and ring
    // timeout as a run.
    std::optional<StartRefusal> refusal = check_stored_ring_timeout(session->settings->get(settings_key::timeout));
    if (!refusal)
        refusal = check_calling_window(std::chrono::system_clock::now());
    if (refusal) {
        session->refuse(*refusal);
        return kFailed;
    }

    std::unique_ptr<SipManager> lines;
    try {
        lines = std::make_unique<SipManager>();
    } catch (const std::exception& e) {
        session->refuse(sip_start_refusal(e));
        return kFailed;
    }
    speech::SharedModel speech(model_loader);
    if (auto refusal = check_speech_model(speech)) {
        session->refuse(*refusal);
        return kFailed;
    }
    if (!lines->start(accounts)) {
        session->log("SIP登録失敗");
        for (const std::string& failure : lines->registration_failures())
            session->log(registration_failure_line(failure));
        lines->stop();
        return kFailed;
    }
    session->log("SIP登録完了: " + std::to_string(accounts.size()) + " アカウント");

    ResultManager result;
    try {
        result.create();
    } catch (const std::exception& e) {
        console.notice(std::string("❌ result.csv を準備できません: ") + e.what());
        lines->stop();
        return kFailed;
    }
    console.output(ResultManager::title_row());
    const CheckConditions conditions = CheckConditions::from_settings(session->settings.get());
    bool every_result = true;
    for (const std::string& number : numbers) {
        if (signals.requested())
            break;
        session->log(check_started_line(number));
        std::string failure;
        const std::optional<CheckResult> outcome =
            SipChecker::check_entry(*lines, line, number, speech, {}, conditions).verdict(failure);
        if (!outcome) {
            session->log(no_verdict_line(number, failure));
            every_result = false;
            continue;
        }
        session->log(verdict_line(*outcome));
        console.output(ResultManager::render_row(*outcome));
        try {
            result.add(*outcome);
        } catch (const std::system_error& e) {
            console.notice(std::string("❌ ") + e.what());
            every_result = false;
        }
    }
    lines->stop();
    if (signals.requested())
        return signals.exit_code();
    return every_result ? 0 : kFailed;
}
