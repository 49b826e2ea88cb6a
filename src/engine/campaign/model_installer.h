#pragma once

#include "platform/http_client.h"
#include "speech/model_catalog.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class SettingsManager;

// Where a model install stands.
struct ModelInstallProgress {
    enum class Stage { downloading, checking, unpacking, copying };
    Stage stage = Stage::downloading;
    std::uint64_t done = 0;    // bytes
    std::uint64_t total = 0;   // 0 while unknown
};

struct ModelInstallResult {
    bool ok = false;
    std::string message;                  // Japanese, for the operator
    const speech::ModelEntry* entry = nullptr;  // what was installed
    std::filesystem::path folder;         // where
};

// Puts a model of the catalog into its folder of the working folder: from
// the hub, or from a folder or .zip the operator has. Everything is made in
// a temporary folder beside the target and renamed into place once it is
// whole and checked, so a failure or a cancel leaves neither half a model
// nor a stray file, and a model already in place stays until the new one
// is ready. One install at a time per working folder; any thread.
class ModelInstaller {
public:
    using Progress = std::function<void(const ModelInstallProgress&)>;

    // The address to fetch from: the setting, or the hub's.
    static std::string source(const SettingsManager* settings);

    explicit ModelInstaller(std::unique_ptr<platform::HttpClient> http,
                            std::filesystem::path working = std::filesystem::current_path());

    // Every file of `entry` from `source`, checked by size and SHA-256.
    ModelInstallResult fetch(const speech::ModelEntry& entry, const std::string& source, const Progress& progress,
                             const std::atomic<bool>& cancel);

    // A model folder, or a .zip holding one, that the operator chose. With
    // `entry` null, the first catalog entry the content fits.
    ModelInstallResult install_from(const std::filesystem::path& chosen, const speech::ModelEntry* entry,
                                    const Progress& progress, const std::atomic<bool>& cancel);

    // Temporary folders a killed install left behind are removed.
    void remove_leftovers() const;

    static constexpr const char* kTempPrefix = ".model-install-";

private:
    std::unique_ptr<platform::HttpClient> http_;
    std::filesystem::path working_;
};

// "12.3 MB / 47.4 MB (26%)"; "12.3 MB" while the whole is unknown.
std::string format_install_progress(const ModelInstallProgress& progress);
