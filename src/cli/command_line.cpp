#include "cli/command_line.h"

#include "cli/campaign_command.h"
#include "cli/check_command.h"
#include "cli/console.h"
#include "cli/model_command.h"
#include "cli/stop_signal.h"
#include "data/csv_manager.h"
#include "data/result_rows.h"
#include "data/latest_rows.h"
#include "data/result_columns.h"
#include "data/result_summary.h"
#include "data/utf8_text.h"
#include "data/verdict_names.h"
#include "engine/campaign/list_export.h"
#include "engine/campaign/recheck_selection.h"
#include "engine/campaign/calling_hours.h"
#include "platform/file_error_text.h"
#include "platform/instance_lock.h"
#include "speech/model_catalog.h"
#include "speech/no_speech_model.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// A command that was refused or went wrong; print_summary() is skipped on this code.
constexpr int kFailed = 1;
// The command line itself could not be parsed.
constexpr int kUsage = 2;

struct Options {
    bool without_speech = false;
    bool verbose = false;
    int line = 1;
    std::vector<std::string> numbers;
    std::string list;
    std::optional<int> column;
    std::optional<std::string> until;
    std::string result_file = "result.csv";
    std::optional<std::string> model_id;
    std::optional<std::string> model_from;
    std::string with_list;
    std::string verdicts;
};

// A file the command reads: one Japanese line when it is not there.
const CLI::Validator existing_file(
    [](std::string& path) {
        std::error_code ec;
        if (!std::filesystem::exists(path, ec))
            return "ファイルがありません: " + path;
        if (std::filesystem::is_directory(path, ec))
            return "ファイルではなくフォルダです: " + path;
        return std::string();
    },
    "FILE");

// "無効番号,話し中" (also with "、"): each a verdict of `known`; an unknown one
// is named in `error`.
std::vector<std::string> split_verdicts(const std::string& text, const std::vector<std::string>& known,
                                        std::string& error)
{
    std::vector<std::string> verdicts;
    std::string rest = text;
    for (std::size_t at; (at = rest.find("、")) != std::string::npos;)
        rest.replace(at, std::string("、").size(), ",");
    std::size_t start = 0;
    while (start <= rest.size()) {
        const std::size_t comma = std::min(rest.find(',', start), rest.size());
        const std::string verdict(trim_unicode_space(std::string_view(rest).substr(start, comma - start)));
        if (!verdict.empty()) {
            if (std::find(known.begin(), known.end(), verdict) == known.end()) {
                error = "判定「" + verdict + "」はありません（使える判定: ";
                for (std::size_t i = 0; i < known.size(); ++i)
                    error += (i ? "," : "") + known[i];
                error += "）";
                return {};
            }
            verdicts.push_back(verdict);
        }
        start = comma + 1;
    }
    return verdicts;
}

std::vector<std::string> all_verdicts()
{
    return {verdict_name::in_reading_order.begin(), verdict_name::in_reading_order.end()};
}

// Whether `file` starts with result.csv's title row. Throws std::system_error.
bool is_result_file(const std::filesystem::path& file)
{
    try {
        const auto rows = CsvManager::parse_rows(read_utf8_file(file));
        for (const auto& row : rows) {
            if (row.empty())
                continue;
            if (row.size() < kResultColumns)
                return false;
            for (std::size_t i = 0; i < kResultColumns; ++i)
                if (trim_unicode_space(row[i]) != kResultTitles[i])
                    return false;
            return true;
        }
        return false;
    } catch (const Utf8Error&) {
        return false;
    } catch (const CsvManager::FormatError&) {
        return false;
    }
}

// The counts of every row of `file`, then `elapsed` and the pace of the
// rows this run wrote.
void print_summary(Console& console, const std::filesystem::path& file, int done, std::chrono::seconds elapsed)
{
    ResultSummary summary;
    try {
        summary.add(latest_rows(read_result_file(file)));
    } catch (const std::system_error&) {
        // No file yet: nothing was checked, every count is 0.
    } catch (const CsvManager::FormatError& e) {
        console.notice(std::string("❌ ") + file.string() + " を読めません: " + e.what());
    }
    console.output(summary_report(file.string(), summary, done, elapsed));
}

void add_common_flags(CLI::App& command, Options& options)
{
    command.add_flag("--without-speech", options.without_speech,
                     "音声認識モデルなしで実行します（録音はすべてキーワードなしとして判定）");
    command.add_flag("--verbose", options.verbose, "診断用のトレース行を標準エラーに出します");
}

void add_until(CLI::App& command, Options& options)
{
    command
        .add_option("--until", options.until,
                    "終了時間 HH:MM（08:01〜21:00）。省略時は config/settings.json の end_time")
        ->check(CLI::Validator(
            [](std::string& text) {
                return parse_time_of_day(text) ? std::string() : "時刻 HH:MM ではありません: " + text;
            },
            "HH:MM"));
}

} // namespace

int run_command_line(int argc, char** argv, speech::ModelLoader speech_model)
{
    CLI::App app{"画面なしの Brenvik: 作業フォルダの config/settings.json にある PBX アカウントで電話番号をチェックします。",
                 "brenvik-cli"};
    // Group titles in the help, for the options made from here on.
    app.option_defaults()->group("オプション");
    app.set_help_flag("-h,--help", "この説明を表示して終了します");
    app.get_formatter()->label("Usage", "使い方");
    app.get_formatter()->label("OPTIONS", "オプション");
    app.get_formatter()->label("Options", "オプション");
    app.get_formatter()->label("SUBCOMMAND", "コマンド");
    app.get_formatter()->label("SUBCOMMANDS", "コマンド");
    app.get_formatter()->label("Subcommands", "コマンド");
    app.get_formatter()->label("Positionals", "引数");
    app.get_formatter()->label("REQUIRED", "必須");
    app.require_subcommand(1);
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        return "brenvik-cli: " + std::string(e.what()) + "（使い方は --help）\n";
    });
    Options options;
    auto help_in_japanese = [](CLI::App* command) {
        command->group("コマンド");
        command->option_defaults()->group("オプション");
        command->set_help_flag("-h,--help", "この説明を表示して終了します");
    };

    CLI::App* check = app.add_subcommand(
        "check", "1回線で番号をチェックします。結果の行を標準出力に出し、result.csv にも追記します");
    help_in_japanese(check);
    check->add_option("--line", options.line,
                      "回線（画面の 回線1 が 1）。既定 1。0 も 1 番目の回線として使えます（以前の数え方）")
        ->check(CLI::NonNegativeNumber);
    check->add_option("NUMBER", options.numbers, "電話番号")->required();
    add_common_flags(*check, options);

    CLI::App* run = app.add_subcommand(
        "run", "画面のCSV読込と同じく番号リストを読み込み、すべての回線で架電します");
    help_in_japanese(run);
    run->add_option("LIST.csv", options.list,
                    "番号リスト（電話番号の列はタイトル「電話番号」「TEL」などか内容で決まります）")
        ->required()
        ->check(existing_file);
    run->add_option("--column", options.column, "電話番号の列（1から数えます）。リストから決まらないときに指定")
        ->check(CLI::PositiveNumber);
    add_until(*run, options);
    add_common_flags(*run, options);

    CLI::App* resume = app.add_subcommand("resume", "保存されたリストを止まったところから続けます");
    help_in_japanese(resume);
    add_until(*resume, options);
    add_common_flags(*resume, options);

    CLI::App* recheck_command = app.add_subcommand(
        "recheck", "未確定の番号（" + recheck::uncertain_kinds_text() + "）を再チェックします。" +
                   std::string(recheck::kEarlierRowsKept));
    help_in_japanese(recheck_command);
    recheck_command->add_option("--verdicts", options.verdicts,
                                "再チェックする判定をカンマ区切りで（例: NO_ANSWER,話し中）。既定はすべての未確定");
    add_until(*recheck_command, options);
    add_common_flags(*recheck_command, options);

    CLI::App* summary = app.add_subcommand("summary", "結果ファイルの判定ごとの件数を数えます（番号ごとに最新の行）");
    help_in_japanese(summary);
    summary->add_option("RESULT.csv", options.result_file, "結果ファイル。既定 result.csv")->check(existing_file);

    CLI::App* export_command = app.add_subcommand(
        "export", "読み込んだリストを元のまま（列・行・文字コード）出力し、判定・理由・日時を各行に付けます");
    help_in_japanese(export_command);
    export_command->add_option("--with-list", options.with_list, "出力するファイル")->required();
    export_command->add_option("--verdicts", options.verdicts,
                               "この判定の行だけを出力します（カンマ区切り、例: 無効番号）。既定はすべての行");

    CLI::App* model = app.add_subcommand("model", "作業フォルダの音声認識モデル");
    help_in_japanese(model);
    model->require_subcommand(1);
    CLI::App* model_status = model->add_subcommand("status", "モデルのフォルダがあるか、使えるかを表示します");
    help_in_japanese(model_status);
    CLI::App* model_fetch = model->add_subcommand(
        "fetch", "モデルを入れます: モデル配布元（config/settings.json の model_source）から、または手元のフォルダか .zip から");
    help_in_japanese(model_fetch);
    std::string model_ids;
    for (const auto& entry : speech::model_catalog())
        model_ids += (model_ids.empty() ? "" : ", ") + std::string(entry.id);
    model_fetch->add_option("--model", options.model_id, "入れるモデル: " + model_ids + "（既定 " +
                                                             std::string(speech::default_model().id) + "）");
    model_fetch->add_option("--from", options.model_from, "配布元の代わりに使う、手元のモデルのフォルダか .zip");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : kUsage;
    }

    Console console(options.verbose);
    std::vector<std::string> verdicts;
    if (!options.verdicts.empty()) {
        std::vector<std::string> known = *recheck_command ? recheck::uncertain_kinds() : all_verdicts();
        std::string error;
        verdicts = split_verdicts(options.verdicts, known, error);
        if (!error.empty()) {
            console.notice("brenvik-cli: --verdicts: " + error);
            return kUsage;
        }
    }
    if (*export_command) {
        // Reads the stored list and result.csv, writes one file: no lock, no SIP.
        try {
            const int rows = export_list_with_results_file(options.with_list, verdicts);
            console.notice("📂 結果付きリストを出力しました: " + options.with_list + "（" + std::to_string(rows) + "行）");
            return 0;
        } catch (const ListExportError& e) {
            console.notice(std::string("❌ ") + e.what());
        }
        return kFailed;
    }
    if (*summary) {
        // Only reads a file: no lock, no SIP, any result file anywhere.
        ResultSummary counts;
        try {
            if (!is_result_file(options.result_file)) {
                console.notice("❌ " + options.result_file + " は結果ファイル（result.csv の形式）ではありません");
                return kFailed;
            }
            counts.add(latest_rows(read_result_file(options.result_file)));
        } catch (const std::system_error& e) {
            console.notice("❌ " + options.result_file + " を読めません（" + file_error_text(e.code()) + "）");
            return kFailed;
        } catch (const CsvManager::FormatError& e) {
            console.notice("❌ " + options.result_file + " を読めません: " + e.what());
            return kFailed;
        }
        const auto span = counts.span().value_or(std::chrono::seconds(0));
        console.output(summary_report(options.result_file, counts, counts.total(), span));
        return 0;
    }
    if (*model_status)
        return ModelCommand(console).status();
    if (options.without_speech)
        console.notice("ℹ️ 音声認識モデルなしで実行します（--without-speech）。録音はすべてキーワードなしとして判定され、音声欄に「音声認識なし」と記録されます。");

    std::unique_ptr<InstanceLock> lock;
    try {
        lock = InstanceLock::try_acquire();
    } catch (const std::system_error& e) {
        console.notice(std::string("❌ 作業フォルダをロックできません: ") + e.what());
        return kFailed;
    }
    if (!lock) {
        console.notice("❌ この作業フォルダは別のBrenvik（画面または brenvik-cli）が使用中です: " +
                       std::filesystem::current_path().string());
        return kFailed;
    }

    StopSignal signals;
    if (*model_fetch) {
        const int fetched = ModelCommand(console).fetch(options.model_id, options.model_from, signals);
        std::fflush(nullptr);
        return fetched;
    }
    speech::ModelLoader loader =
        options.without_speech ? speech::ModelLoader(speech::NoSpeechModel::load) : std::move(speech_model);
    int code = kFailed;
    if (*check) {
        // Counted from 1 as the window's 回線1; 0 stays the first line for old scripts.
        code = CheckCommand(console, signals, loader).run(std::max(0, options.line - 1), options.numbers);
    } else if (*run || *resume || *recheck_command) {
        // Rows already in the file are not this run's; an import that
        // starts the file anew shows as a restart of the tail.
        ResultFileTail tail;
        try {
            tail.read_new();
        } catch (const std::system_error& e) {
            // The run reports the file itself; the summary then counts all its rows.
            console.notice(std::string("⚠️ ") + e.what());
        }
        const auto began = std::chrono::steady_clock::now();
        if (*run) {
            const std::optional<int> column = options.column ? std::optional(*options.column - 1) : std::nullopt;
            code = CampaignCommand(console, signals, loader).run_list(options.list, options.until, column);
        } else if (*recheck_command) {
            code = CampaignCommand(console, signals, loader)
                       .recheck(verdicts.empty() ? recheck::uncertain_kinds() : verdicts, options.until);
        } else
            code = CampaignCommand(console, signals, loader).resume(options.until);
        int done = 0;
        try {
            done = static_cast<int>(tail.read_new().rows.size());
        } catch (const std::system_error& e) {
            console.notice(std::string("⚠️ ") + e.what());
        }
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began);
        // A run that never began (refused, registration failed) has nothing to sum up.
        if (code != kFailed)
            print_summary(console, tail.file(), done, elapsed);
    }
    std::fflush(nullptr);
    return code;
}
