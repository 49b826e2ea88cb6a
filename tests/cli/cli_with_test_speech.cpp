// brenvik-cli with the test speech model in place of Vosk's: it hears the
// network's not-in-service announcement in every recording that holds
// sound, so the tests see how the command judges words without the real
// model.

#include "cli/command_line.h"
#include "support/test_speech_model.h"

#include <filesystem>
#include <memory>

int main(int argc, char** argv)
{
    auto model = std::make_shared<TestSpeechModel>("おかけになった電話番号は現在使われておりません");
    return run_command_line(argc, argv, [model](const std::filesystem::path&) { return model; });
}
