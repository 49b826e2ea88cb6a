// config/settings.json as start-up and every number check load it, with
// its protected passwords, and saved back.
#include "fuzz_input.h"

#include "data/settings.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    write_input(SettingsManager::file_path(), data, size);
    std::unique_ptr<SettingsManager> settings;
    try {
        settings = std::make_unique<SettingsManager>();
    } catch (const SettingsManager::LoadError&) {
        return 0;   // refused at start-up with a message; never overwritten
    }
    settings->get_accounts();
    settings->get("timeout");
    try {
        settings->save();
    } catch (const std::exception&) {
        return 0;
    }
    SettingsManager again;   // what was saved must load again: a LoadError here is a finding
    return 0;
}
