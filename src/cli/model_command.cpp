#include "cli/model_command.h"

#include "cli/console.h"
#include "cli/stop_signal.h"
#include "data/settings.h"
#include "engine/campaign/model_installer.h"
#include "speech/model_folder_check.h"

#include <atomic>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

const char* stage_name(ModelInstallProgress::Stage stage)
{
    switch (stage) {
    case ModelInstallProgress::Stage::downloading:
        return "ダウンロード";
    case ModelInstallProgress::Stage::checking:
        return "確認";
    case ModelInstallProgress::Stage::unpacking:
        return "展開";
    case ModelInstallProgress::Stage::copying:
        return "コピー";
    }
    return "";
}

fs::path utf8(std::string_view text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

} // namespace

ModelCommand::ModelCommand(Console& console) : console_(console) {}

int ModelCommand::status()
{
    const fs::path working = fs::current_path();
    const speech::ModelEntry* installed = speech::installed_model(working);
    for (const speech::ModelEntry& entry : speech::model_catalog()) {
        const fs::path folder = working / utf8(entry.folder);
        const auto state = speech::check_model_folder(entry, folder);
        std::string line = std::string(entry.id) + "\t" + std::string(entry.title) + "\t";
        if (state.usable())
            line += "インストール済み";
        else if (state.kind == speech::ModelFolderState::Kind::missing)
            line += "なし";
        else
            line += "使えません（" + state.why + "）";
        const std::u8string shown = folder.u8string();
        console_.output(line + "\t" + std::string(shown.begin(), shown.end()) + "\n");
    }
    if (!installed) {
        console_.notice("❌ 使える音声認識モデルがありません。brenvik-cli model fetch で入手できます。");
        return 1;
    }
    console_.output("使用するモデル: " + std::string(installed->id) + "\n");
    return 0;
}

int ModelCommand::fetch(const std::optional<std::string>& model_id, const std::optional<std::string>& from,
                        StopSignal& signals)
{
    const speech::ModelEntry* entry = model_id ? speech::find_model(*model_id) : (from ? nullptr : &speech::default_model());
    if (model_id && !entry) {
        std::string known;
        for (const auto& e : speech::model_catalog())
            known += (known.empty() ? "" : ", ") + std::string(e.id);
        console_.notice("❌ モデル " + *model_id + " は知りません。選べるモデル: " + known);
        return 1;
    }
    std::string source(speech::kDefaultModelSource);
    try {
        // Read only: the command never writes the settings.
        const SettingsManager settings;
        source = ModelInstaller::source(&settings);
    } catch (const SettingsManager::LoadError& e) {
        console_.notice(std::string("⚠️ 設定ファイルを読めません（") + e.what() + "）。既定の配布元を使います。");
    }
    ModelInstaller installer(platform::make_http_client());
    std::atomic<bool> cancel{false};
    // A line per percent: a log of the command stays short.
    std::string shown;
    auto progress = [&](const ModelInstallProgress& p) {
        if (signals.requested())
            cancel = true;
        const std::string step = std::string(stage_name(p.stage)) + std::to_string(p.total ? p.done * 100 / p.total : p.done >> 20);
        if (step == shown)
            return;
        shown = step;
        console_.progress(std::string(stage_name(p.stage)) + ": " + format_install_progress(p));
    };
    ModelInstallResult result;
    if (from) {
        console_.notice("ℹ️ " + *from + " からモデルを配置します。");
        result = installer.install_from(utf8(*from), entry, progress, cancel);
    } else {
        console_.notice("ℹ️ " + std::string(entry->title) + " を " + source + " から入手します。");
        result = installer.fetch(*entry, source, progress, cancel);
    }
    console_.end_progress();
    if (!result.ok) {
        console_.notice("❌ " + result.message);
        return 1;
    }
    console_.output("✅ " + result.message + "\n");
    return 0;
}
