/*
 * Judges a model folder by the presence and size of its files, without reading their contents.
 * check_model_folder rules out a missing path and a non-folder first, then tests by engine: two
 * fixed parts for Vosk, the catalog's file list otherwise. The helpers return an operator text
 * that is empty when nothing is wrong, and installed_model stops at the first catalog entry that
 * passes.
 */
#include "speech/model_folder_check.h"

#include <system_error>

namespace speech {

namespace fs = std::filesystem;

namespace {

std::string shown(const fs::path& path)
{
    return path.generic_string();
}

// A regular file of `size` bytes; 0 asks only for a file that is not empty.
std::string file_problem(const fs::path& file, const fs::path& relative, std::uint64_t size)
{
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        return "ファイル " + shown(relative) + " がありません";
    // On failure file_size sets ec and returns a huge value, so ec is tested before got is
    // compared.
    const std::uint64_t got = fs::file_size(file, ec);
    if (ec)
        return "ファイル " + shown(relative) + " を読めません";
    if (size == 0 && got == 0)
        return "ファイル " + shown(relative) + " が空です";
    if (size != 0 && got != size)
        return "ファイル " + shown(relative) + " " + wrong_size_text(got, size);
    return {};
}

std::string vosk_problem(const fs::path& folder)
{
    // The size 0 lets any non-empty file pass, whatever the catalog says.
    std::string why = file_problem(folder / "am" / "final.mdl", "am/final.mdl", 0);
    if (!why.empty())
        return why;
    std::error_code ec;
    if (!fs::is_directory(folder / "conf", ec))
        return "フォルダ conf がありません";
    return {};
}

std::string whisper_problem(const ModelEntry& entry, const fs::path& folder)
{
    for (const ModelFile& file : entry.files) {
        std::string why = file_problem(folder / fs::path(file.path), fs::path(file.path), file.size);
        if (!why.empty())
            return why;
    }
    return {};
}

} // namespace

std::string wrong_size_text(std::uint64_t got, std::uint64_t expected)
{
    // Begins with a particle because the caller puts the file's name in front.
    return "の大きさが違います（" + std::to_string(got) + " バイト、正しくは " + std::to_string(expected) + " バイト）";
}

ModelFolderState check_model_folder(const ModelEntry& entry, const fs::path& folder)
{
    // With ec, a path that cannot be queried counts as missing instead of throwing.
    std::error_code ec;
    if (!fs::exists(folder, ec))
        return {ModelFolderState::Kind::missing, "フォルダがありません"};
    if (!fs::is_directory(folder, ec))
        return {ModelFolderState::Kind::unusable, "フォルダではありません"};
    const std::string why = entry.engine == ModelEngine::vosk ? vosk_problem(folder) : whisper_problem(entry, folder);
    if (!why.empty())
        return {ModelFolderState::Kind::unusable, why};
    return {ModelFolderState::Kind::usable, {}};
}

const ModelEntry* installed_model(const fs::path& working)
{
    for (const ModelEntry& entry : model_catalog()) {
        if (check_model_folder(entry, working / fs::path(entry.folder)).usable())
            return &entry;
    }
    return nullptr;
}

} // namespace speech
