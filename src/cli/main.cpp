// brenvik-cli: the headless front end on the same engine as the window.

#include "cli/campaign_command.h"
#include "cli/check_command.h"
#include "cli/console.h"
#include "cli/stop_signal.h"
#include "engine/campaign/calling_hours.h"
#include "platform/instance_lock.h"
#include "speech/no_speech_model.h"
#include "speech/vosk_model.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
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
};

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

int main(int argc, char** argv)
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

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : kUsage;
    }

    Console console(options.verbose);
    if (options.without_speech)
        console.notice("ℹ️ 音声認識モデルなしで実行します（--without-speech）。録音はすべてキーワードなしとして判定されます。");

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
    speech::ModelLoader loader =
        options.without_speech ? speech::ModelLoader(speech::NoSpeechModel::load) : speech::load_vosk_model;
    int code = kFailed;
    if (*check) {
        code = CheckCommand(console, signals, loader).run(options.line, options.numbers);
    } else if (*run) {
        code = CampaignCommand(console, signals, loader).run_list(options.list, options.until);
    } else if (*resume) {
        code = CampaignCommand(console, signals, loader).resume(options.until);
    }
    std::fflush(nullptr);
    return code;
}
