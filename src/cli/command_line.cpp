#include "cli/command_line.h"

#include "cli/campaign_command.h"
#include "cli/check_command.h"
#include "cli/console.h"
#include "cli/model_command.h"
#include "cli/stop_signal.h"
#include "data/csv_manager.h"
#include "data/result_rows.h"
#include "data/result_summary.h"
#include "engine/campaign/calling_hours.h"
#include "platform/instance_lock.h"
#include "speech/model_catalog.h"
#include "speech/no_speech_model.h"

#include <CLI/CLI.hpp>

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

constexpr int kFailed = 1;
constexpr int kUsage = 2;

struct Options {
    bool without_speech = false;
    bool verbose = false;
    int line = 0;
    std::vector<std::string> numbers;
    std::string list;
    std::optional<std::string> until;
    std::string result_file = "result.csv";
    std::optional<std::string> model_id;
    std::optional<std::string> model_from;
};

// The counts of every row of `file`, then `elapsed` and the pace of the
// rows this run wrote.
void print_summary(Console& console, const std::filesystem::path& file, int done, std::chrono::seconds elapsed)
{
    ResultSummary summary;
    try {
        summary.add(read_result_file(file));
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
                     "Run without the speech model: every recording counts as holding no keyword");
    command.add_flag("--verbose", options.verbose, "Trace lines on standard error");
}

void add_until(CLI::App& command, Options& options)
{
    command
        .add_option("--until", options.until,
                    "End time HH:MM (08:01-21:00); default: end_time of config/settings.json")
        ->check(CLI::Validator(
            [](std::string& text) {
                return parse_time_of_day(text) ? std::string() : "not a time of day HH:MM: " + text;
            },
            "HH:MM"));
}

} // namespace

int run_command_line(int argc, char** argv, speech::ModelLoader speech_model)
{
    CLI::App app{"Brenvik without the window: checks telephone numbers through the PBX accounts of "
                 "config/settings.json in the current directory.",
                 "brenvik-cli"};
    app.require_subcommand(1);
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        return "brenvik-cli: " + std::string(e.what()) + " (see --help)\n";
    });
    Options options;

    CLI::App* check = app.add_subcommand(
        "check", "Check numbers on one line: one row of result.csv per number on standard output, also appended to result.csv");
    check->add_option("--line", options.line, "Line (account index in config/settings.json), default 0")
        ->check(CLI::NonNegativeNumber);
    check->add_option("NUMBER", options.numbers, "Telephone numbers")->required();
    add_common_flags(*check, options);

    CLI::App* run = app.add_subcommand(
        "run", "Import a number list as the window's CSV import does and run it over all lines");
    run->add_option("LIST.csv", options.list, "Number list: telephone numbers in the first column")
        ->required()
        ->check(CLI::ExistingFile);
    add_until(*run, options);
    add_common_flags(*run, options);

    CLI::App* resume = app.add_subcommand("resume", "Continue the stored list where it stopped");
    add_until(*resume, options);
    add_common_flags(*resume, options);

    CLI::App* summary = app.add_subcommand("summary", "Count the verdicts of a result file");
    summary->add_option("RESULT.csv", options.result_file, "Result file, default result.csv")
        ->check(CLI::ExistingFile);

    CLI::App* model = app.add_subcommand("model", "The speech model of the working folder");
    model->require_subcommand(1);
    CLI::App* model_status = model->add_subcommand("status", "Which model folders are there and whether they are usable");
    CLI::App* model_fetch = model->add_subcommand(
        "fetch", "Install a model: from the model hub (model_source of config/settings.json), or from a folder or .zip");
    std::string model_ids;
    for (const auto& entry : speech::model_catalog())
        model_ids += (model_ids.empty() ? "" : ", ") + std::string(entry.id);
    model_fetch->add_option("--model", options.model_id, "Model to install: " + model_ids + " (default " +
                                                             std::string(speech::default_model().id) + ")");
    model_fetch->add_option("--from", options.model_from, "A model folder or .zip you have, instead of the hub");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : kUsage;
    }

    Console console(options.verbose);
    if (*summary) {
        // Only reads a file: no lock, no SIP, any result file anywhere.
        ResultSummary counts;
        try {
            counts.add(read_result_file(options.result_file));
        } catch (const std::system_error& e) {
            console.notice("❌ " + options.result_file + " を読めません: " + e.what());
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
        code = CheckCommand(console, signals, loader).run(options.line, options.numbers);
    } else if (*run || *resume) {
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
        if (*run)
            code = CampaignCommand(console, signals, loader).run_list(options.list, options.until);
        else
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
