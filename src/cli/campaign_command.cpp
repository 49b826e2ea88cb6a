#include "cli/campaign_command.h"

#include "cli/cli_host.h"
#include "cli/console.h"
#include "cli/session.h"
#include "cli/stop_signal.h"
#include "data/settings.h"
#include "data/settings_keys.h"
#include "data/utf8_text.h"
#include "engine/campaign/account_check.h"
#include "engine/campaign/calling_hours.h"
#include "engine/campaign/campaign.h"
#include "engine/campaign/recheck_selection.h"
#include "engine/campaign/refusals.h"
#include "data/result_rows.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace {

// How soon the main thread notices a signal while no task comes.
constexpr auto kSignalLook = std::chrono::milliseconds(100);

constexpr int kFailed = 1;

// A stored setting as the window's field would show it.
std::string field_text(const SettingsManager::Json& value)
{
    if (value.is_null())
        return {};
    return std::string(trim_unicode_space(value.is_string() ? value.get<std::string>() : value.dump()));
}

} // namespace

CampaignCommand::CampaignCommand(Console& console_, const StopSignal& signals_, speech::ModelLoader model_loader_)
    : console(console_), signals(signals_), model_loader(std::move(model_loader_))
{
}

CampaignCommand::~CampaignCommand() = default;

bool CampaignCommand::open()
{
    session = Session::open(console);
    if (!session)
        return false;
    Campaign::clean_old_recordings(*session->settings);
    host = std::make_unique<CliHost>(console, *session->settings);
    try {
        campaign = std::make_unique<Campaign>(*host, session->logger.get(), Campaign::Options{model_loader, {}, {}});
    } catch (const std::exception& e) {
        session->refuse(sip_start_refusal(e));
        return false;
    }
    return true;
}

void CampaignCommand::refuse(StartRefusal refusal)
{
    if (refusal.field == StartRefusal::Field::end_time)
        refusal.text += "\n終了時間は --until HH:MM（08:01〜21:00）で指定してください。";
    session->refuse(refusal);
}

std::optional<std::string> CampaignCommand::checked_end_time(const std::optional<std::string>& until)
{
    SettingsManager& settings = *session->settings;
    if (auto refusal = Campaign::check_disk()) {
        refuse(*refusal);
        return std::nullopt;
    }
    if (auto refusal = check_stored_ring_timeout(settings.get(settings_key::timeout))) {
        refuse(*refusal);
        return std::nullopt;
    }
    if (auto refusal = check_accounts(settings.get_accounts())) {
        refusal->text += "\n" + SettingsManager::file_path().string() + " の accounts を確認してください。";
        refuse(*refusal);
        return std::nullopt;
    }
    const std::string end =
        until ? std::string(trim_unicode_space(*until)) : field_text(settings.get(settings_key::end_time));
    std::optional<StartRefusal> refusal = campaign->check_time(end);
    if (until && !(refusal && refusal->field == StartRefusal::Field::end_time)) {
        // As Start stores the field: the next `resume` goes on with it. A
        // refused one is not stored.
        settings.set(settings_key::end_time, end);
        campaign->save_settings(settings);
    }
    if (!refusal)
        refusal = campaign->check_speech_model();
    if (refusal) {
        refuse(*refusal);
        return std::nullopt;
    }
    return end;
}

int CampaignCommand::run_list(const std::string& list, const std::optional<std::string>& until,
                              std::optional<int> column)
{
    if (!open())
        return kFailed;
    // Checked before the import touches any file, so a refused command
    // changes nothing but the end time it was given, if that was good.
    const std::optional<std::string> end = checked_end_time(until);
    if (!end)
        return kFailed;
    // Nobody to ask at a terminal: the command names the columns to choose from.
    ImportQuestions ask;
    ask.which_column = [this, &list](const std::vector<ColumnCandidate>& candidates) -> std::optional<int> {
        std::string text = "❌ " + list + " の1列目に電話番号がありません。電話番号の列を --column N（1から数えます）で指定してください。";
        for (const ColumnCandidate& candidate : candidates)
            text += "\n   候補: --column " + std::to_string(candidate.column + 1) + "  " + candidate.label();
        console.notice(text);
        return std::nullopt;
    };
    if (auto refusal = campaign->import_list(std::filesystem::path(list), list, ask, column)) {
        if (!refusal->title.empty())
            refuse(*refusal);
        return kFailed;
    }
    if (auto refusal = campaign->check_list()) {
        refuse(*refusal);
        return stop_lines(kFailed);
    }
    return stop_lines(start_run(*end));
}

int CampaignCommand::recheck(const std::vector<std::string>& kinds, const std::optional<std::string>& until)
{
    if (!open())
        return kFailed;
    const std::optional<std::string> end = checked_end_time(until);
    if (!end)
        return kFailed;
    std::vector<ResultRow> rows;
    try {
        rows = recheck::read_rows();
    } catch (const recheck::ResultsUnreadable& e) {
        console.notice(std::string("❌ ") + e.what());
        return kFailed;
    }
    if (auto refusal = campaign->load_recheck(recheck::numbers_to_recheck(rows, kinds))) {
        refuse(*refusal);
        return kFailed;
    }
    return stop_lines(start_run(*end));
}

int CampaignCommand::resume(const std::optional<std::string>& until)
{
    if (!open())
        return kFailed;
    if (!campaign->resume_at_start_up()) {
        refuse(*campaign->check_list());
        return kFailed;
    }
    // A finished list is no failure: the log line says it is done.
    if (campaign->check_list())
        return stop_lines(0);
    const std::optional<std::string> end = checked_end_time(until);
    return stop_lines(end ? start_run(*end) : kFailed);
}

// The main thread's loop until the end step: posted progress, Stop on the
// first signal, the end now on the second, the automatic stop's checks.
int CampaignCommand::start_run(const std::string& end)
{
    if (signals.requested())
        return signals.exit_code();
    campaign->start(session->settings->get_accounts(), end);
    bool ending_now = false;
    while (campaign->active()) {
        host->run_posted(kSignalLook);
        if (!campaign->active())
            break;
        if (signals.stop_now() && !ending_now) {
            ending_now = true;
            if (!campaign->stop_now()) {
                // A check still transcribing after its call was cut: its
                // number counts as not done; nothing may free what it uses.
                campaign->keep_checkpoint();
                console.end_progress();
                std::fflush(nullptr);
                std::_Exit(signals.exit_code());
            }
        } else if (signals.requested() && !campaign->stop_requested()) {
            campaign->stop();
        }
    }
    if (signals.requested())
        return signals.exit_code();
    // Ended by itself before its list's end: registration or the run failed.
    const auto [handed_out, count] = campaign->position();
    return handed_out < count && !campaign->stop_requested() ? kFailed : 0;
}

// The program's end: the checkpoint stays as the runs wrote it, and the
// lines leave the PBX, where the process's end would leave them registered.
int CampaignCommand::stop_lines(int code)
{
    console.end_progress();
    campaign->keep_checkpoint();
    campaign->stop_lines();
    return code;
}
