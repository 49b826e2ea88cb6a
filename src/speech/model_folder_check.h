#pragma once

#include "speech/model_catalog.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace speech {

// Whether a folder holds a catalog entry's model, judged by its files only
// (nothing is loaded), and if not, why, in words for the operator.
struct ModelFolderState {
    enum class Kind {
        usable,
        missing,    // no such folder
        unusable,   // a folder, but not the model's files
    };
    Kind kind = Kind::missing;
    std::string why;   // empty when usable
    bool usable() const { return kind == Kind::usable; }
};

ModelFolderState check_model_folder(const ModelEntry& entry, const std::filesystem::path& folder);

// "の大きさが違います（got バイト、正しくは expected バイト）": a file's
// size against the catalog's, wherever it is checked.
std::string wrong_size_text(std::uint64_t got, std::uint64_t expected);

// The first catalog entry whose folder inside `working` is usable, or null.
const ModelEntry* installed_model(const std::filesystem::path& working);

} // namespace speech
