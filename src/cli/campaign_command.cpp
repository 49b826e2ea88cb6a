#include "cli/campaign_command.h"

#include "cli/cli_host.h"
#include "cli/console.h"
#include "cli/session.h"
#include "cli/stop_signal.h"
#include "data/settings.h"
#include "data/utf8_text.h"
#include "engine/call_manager.h"
#include "engine/calling_hours.h"
#include "engine/list_import.h"
#include "engine/list_resume.h"
#include "engine/sip_client.h"
#include "engine/speech_model_check.h"

#include <chrono>
#include <thread>

namespace {

constexpr auto kAutoStopPeriod = std::chrono::seconds(1);
// How soon the main thread notices a signal while no task comes.
constexpr auto kSignalLook = std::chrono::milliseconds(100);

constexpr int kFailed = 1;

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
    try {
        runner = std::make_unique<CallManager>(session->logger.get(), model_loader);
    } catch (const std::exception& e) {
        session->refuse({"SIPエラー", std::string("SIPライブラリを開始できません。\n理由: ") + e.what()});
        return false;
    }
    host = std::make_unique<CliHost>(console, *session->settings);
    runner->app = host.get();
    return true;
}

int CampaignCommand::run_list(const std::string& list, const std::optional<std::string>& until)
{
    if (!open())
        return kFailed;
    const std::string end = end_time(until);
    if (refused(end))
        return kFailed;
    auto log = [this](const std::string& line) { session->log(line); };
    ListImport import = import_number_list(std::filesystem::path(list), log);
    if (import.outcome == ListImport::Outcome::result_kept) {
        console.notice("❌ result.csv を初期化できません。別のアプリで開いていないか確認してください。");
        return kFailed;
    }
    if (import.outcome == ListImport::Outcome::unreadable) {
        console.notice("❌ 電話番号リストを読み込めません: " + import.error);
        return kFailed;
    }
    const int count = static_cast<int>(import.numbers.size());
    runner->load_numbers(std::move(import.numbers));
    log("CSV読込: " + list);
    log("電話番号件数: " + std::to_string(count) + "件");
    host->show_progress(0, count);
    log("待機中");

    const int code = count == 0 ? refuse_empty_list() : start_run(end);
    leave();
    return code;
}

int CampaignCommand::resume(const std::optional<std::string>& until)
{
    if (!open())
        return kFailed;
    std::optional<ResumedList> resumed = resume_stored_list([this](const std::string& line) { session->log(line); });
    if (!resumed)
        return refuse_empty_list();
    const bool finished = resumed->numbers.empty();
    runner->load_numbers(std::move(resumed->numbers), resumed->first_entry, resumed->done);
    host->show_progress(static_cast<int>(resumed->shown), static_cast<int>(resumed->total));
    // A finished list is no failure: the log line says it is done. Loading
    // changed no file, so Start's checks may come after it, as in the window.
    int code = 0;
    if (!finished) {
        const std::string end = end_time(until);
        code = refused(end) ? kFailed : start_run(end);
    }
    leave();
    return code;
}

std::string CampaignCommand::end_time(const std::optional<std::string>& until) const
{
    if (until)
        return std::string(trim_unicode_space(*until));
    // As the window's end-time field shows the stored value.
    const SettingsManager::Json stored = session->settings->get("end_time");
    if (stored.is_null())
        return {};
    return std::string(trim_unicode_space(stored.is_string() ? stored.get<std::string>() : stored.dump()));
}

// Start's checks of the time and the speech model. `run` makes them before
// the import touches any file, so a refused command changes nothing.
bool CampaignCommand::refused(const std::string& end)
{
    std::optional<StartRefusal> refusal = check_calling_time(std::chrono::system_clock::now(), end);
    if (!refusal)
        refusal = check_speech_model(runner->sip->speech_model());
    if (refusal)
        session->refuse(*refusal);
    return refusal.has_value();
}

int CampaignCommand::refuse_empty_list()
{
    session->refuse({"お知らせ", "発信対象の電話番号データがないか、すべての件数のチェックが既に完了しています。\n\n"
                                 "先に brenvik-cli run LIST.csv で電話番号リストを取り込んでください。"});
    return kFailed;
}

// The run thread, then the main thread's loop until the end step: posted
// progress, Stop on a signal and the automatic stop once a second.
int CampaignCommand::start_run(const std::string& end)
{
    if (signals.requested())
        return signals.exit_code();

    session->log("架電開始");
    runner->accounts = session->settings->get_accounts();
    run_active = true;
    std::thread run_thread([this] {
        try {
            run_failed = !runner->start();   // false: registration failed, already logged
        } catch (const std::exception& e) {
            session->log(std::string("スレッド実行エラー: ") + e.what());
            run_failed = true;
        }
        host->post([this] { end_run(); });
    });

    auto next_check = std::chrono::steady_clock::now() + kAutoStopPeriod;
    while (run_active) {
        host->run_posted(kSignalLook);
        if (!run_active || stop_requested)
            continue;
        if (signals.requested()) {
            stop_calling();
        } else if (std::chrono::steady_clock::now() >= next_check) {
            if (end_time_reached(std::chrono::system_clock::now(), end)) {
                session->log("⏰ 設定された終了時間（" + end + "）に到達したため、自動停止シークエンスを起動します。");
                stop_calling();
            }
            next_check += kAutoStopPeriod;
        }
    }
    run_thread.join();
    if (run_failed)
        return kFailed;
    return signals.requested() ? signals.exit_code() : 0;
}

void CampaignCommand::stop_calling()
{
    runner->running = false;
    runner->stop();
    stop_requested = true;
    session->log("⚠️ 架電停止を要求しました。稼働中の全スレッドが安全に着地するのを監視しています...");
}

// The run thread's end step, on the main thread.
void CampaignCommand::end_run()
{
    const auto [handed_out, count] = runner->position();
    if (handed_out < count)
        session->log("ℹ️ 途中停止を検出 False（進捗: " + std::to_string(handed_out) + " / " + std::to_string(count) +
                     "）。次回、続きから安全に再開できます。");
    session->log("🏁 【全体】すべての監視処理が安全に終了しました。");
    session->log("待機中");
    run_active = false;
}

// What the window's close does for the list: the position shown goes to
// resume.txt. A stopped run also leaves the lines, which the process's end
// would otherwise leave registered at the PBX.
void CampaignCommand::leave()
{
    console.end_progress();
    store_progress_position(host->progress_text());
    runner->sip->disconnect();
}
