#include "engine/campaign/model_installer.h"

#include "data/settings.h"
#include "data/settings_keys.h"
#include "platform/disk_errors.h"
#include "platform/file_sha256.h"
#include "platform/path_text.h"
#include "platform/zip_archive.h"
#include "speech/model_folder_check.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <system_error>

namespace fs = std::filesystem;
using speech::ModelEntry;
using speech::ModelFile;
using Stage = ModelInstallProgress::Stage;

namespace {

// Ends an install with the operator's message.
struct InstallFailure {
    std::string message;
};

fs::path utf8(std::string_view text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

// In MiB, as file managers on Windows count them.
std::string megabytes(std::uint64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

const ModelEntry* other_model(const ModelEntry& entry)
{
    for (const ModelEntry& other : speech::model_catalog()) {
        if (other.id != entry.id)
            return &other;
    }
    return nullptr;
}

std::string other_ways(const ModelEntry& entry)
{
    std::string text = "入手済みのモデルのフォルダかZIPファイルを指定してください（画面では「フォルダ/ZIPを選ぶ」、brenvik-cli では --from）";
    if (const ModelEntry* other = other_model(entry))
        text = "別のモデル（" + std::string(other->title) + "）を選ぶか、" + text;
    return text + "。";
}

[[noreturn]] void fail_write(const std::error_code& ec, const std::string& what)
{
    if (is_no_room(ec.value()) && ec.category() == std::generic_category())
        throw InstallFailure{"ディスクの空き容量が足りません（" + what + "）。空きを作ってから、もう一度お試しください。"};
    throw InstallFailure{"作業フォルダに書き込めません（" + what + ": " + ec.message() + "）。"};
}

std::string http_failure(const platform::HttpError& e, const ModelEntry& entry, const ModelFile& file,
                         const std::string& url)
{
    using Kind = platform::HttpError::Kind;
    switch (e.kind) {
    case Kind::cancelled:
        return "ダウンロードを中止しました。途中までのファイルは削除しました。";
    case Kind::refused:
        if (e.status == 403 || e.status == 404)
            return "配布元がこのモデルの提供を断りました（HTTP " + std::to_string(e.status) + "、" +
                   std::string(entry.repository) + " の " + std::string(file.path) + "）。" + other_ways(entry);
        return "配布元がエラーを返しました（HTTP " + std::to_string(e.status) +
               "）。時間をおいてもう一度お試しください。" + other_ways(entry);
    case Kind::no_network:
        return "配布元に接続できません（" + url + "）。ネットワークとプロキシの設定を確認して、もう一度お試しください。\n詳細: " +
               e.detail;
    case Kind::tls:
        return "配布元の証明書を確認できないため、接続を中止しました（" + url +
               "）。プロキシやセキュリティソフトが通信を書き換えていないか確認してください。\n詳細: " + e.detail;
    case Kind::disk_full:
        return "ディスクの空き容量が足りません。空きを作ってから、もう一度お試しください。";
    case Kind::write_failed:
        return "作業フォルダに書き込めません: " + e.detail;
    case Kind::other:
        break;
    }
    return "ダウンロードに失敗しました（" + url + "）: " + e.detail;
}

// Calls the progress at most ten times a second, and at every stage's end.
class Reporter {
public:
    explicit Reporter(const ModelInstaller::Progress& progress) : progress_(progress) {}
    void operator()(Stage stage, std::uint64_t done, std::uint64_t total, bool force = false)
    {
        if (!progress_)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (!force && stage == last_stage_ && now - last_ < std::chrono::milliseconds(100))
            return;
        last_ = now;
        last_stage_ = stage;
        progress_(ModelInstallProgress{stage, done, total});
    }

private:
    const ModelInstaller::Progress& progress_;
    std::chrono::steady_clock::time_point last_{};
    Stage last_stage_ = Stage::downloading;
};

// The temporary folder of one install, removed with everything in it.
class Staging {
public:
    explicit Staging(const fs::path& working)
    {
        std::random_device random;
        for (int attempt = 0;; ++attempt) {
            char name[32];
            std::snprintf(name, sizeof(name), "%08x", static_cast<unsigned>(random()));
            path_ = working / (std::string(ModelInstaller::kTempPrefix) + name);
            std::error_code ec;
            if (fs::create_directory(path_, ec))
                break;
            if (ec || attempt > 10)
                fail_write(ec ? ec : std::make_error_code(std::errc::file_exists), path_text(path_));
        }
    }
    ~Staging()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void make_folders(const fs::path& folder)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        fail_write(ec, path_text(folder));
}

void check_cancel(const std::atomic<bool>& cancel, const char* what)
{
    if (cancel.load())
        throw InstallFailure{std::string(what) + "を中止しました。途中までのファイルは削除しました。"};
}

// Unpacks the entries under `prefix` ("" for all) into `target`.
void unpack(const fs::path& zip_file, const std::string& prefix, const fs::path& target, Reporter& report,
            const std::atomic<bool>& cancel, const std::string& zip_name)
{
    try {
        const ZipArchive zip(zip_file);
        std::uint64_t total = 0;
        for (const auto& e : zip.entries())
            if (e.name.starts_with(prefix))
                total += e.size;
        std::uint64_t done = 0;
        report(Stage::unpacking, 0, total, true);
        for (const auto& e : zip.entries()) {
            if (!e.name.starts_with(prefix) || e.name.size() == prefix.size())
                continue;
            const fs::path out = target / utf8(std::string_view(e.name).substr(prefix.size()));
            if (e.directory()) {
                make_folders(out);
                continue;
            }
            make_folders(out.parent_path());
            zip.extract(e, out, [&](std::uint64_t bytes) {
                done += bytes;
                report(Stage::unpacking, done, total);
                return !cancel.load();
            });
        }
        report(Stage::unpacking, done, total, true);
    } catch (const ZipArchive::Error& e) {
        check_cancel(cancel, "展開");
        throw InstallFailure{"ZIPファイル（" + zip_name + "）を展開できません: " + e.what() +
                             "。音声認識モデルのZIPファイルを選び直してください。"};
    } catch (const fs::filesystem_error& e) {
        if (e.path1() == zip_file)
            throw InstallFailure{"ZIPファイル（" + zip_name + "）を読めません: " + e.code().message()};
        fail_write(e.code(), path_text(e.path1()));
    }
}

// Moves `ready` to `target`; a folder already there is moved aside into the
// staging folder first and put back if the move fails.
void put_in_place(const fs::path& ready, const fs::path& target, const fs::path& staging)
{
    std::error_code ec;
    const fs::path old = staging / "previous";
    const bool had_one = fs::exists(fs::symlink_status(target, ec));
    if (had_one) {
        fs::rename(target, old, ec);
        if (ec)
            throw InstallFailure{"フォルダ " + path_text(target) + " を置き換えられません（" + ec.message() +
                                 "）。フォルダを開いているプログラムを閉じて、もう一度お試しください。"};
    }
    fs::rename(ready, target, ec);
    if (ec) {
        std::error_code ignored;
        if (had_one)
            fs::rename(old, target, ignored);
        fail_write(ec, path_text(target));
    }
}

ModelInstallResult installed(const ModelEntry& entry, const fs::path& target)
{
    return {true, "音声認識モデル「" + std::string(entry.title) + "」を " + path_text(target) + " に配置しました。", &entry,
            target};
}

// The catalog entry `folder` holds (only `wanted` when given), and why not.
const ModelEntry* model_in(const fs::path& folder, const ModelEntry* wanted, std::string& why)
{
    for (const ModelEntry& entry : speech::model_catalog()) {
        if (wanted && wanted->id != entry.id)
            continue;
        const auto state = speech::check_model_folder(entry, folder);
        if (state.usable())
            return &entry;
        if (why.empty())
            why = std::string(entry.title) + ": " + state.why;
    }
    return nullptr;
}

// The folder itself or one folder inside it, as a zip is often made.
std::pair<fs::path, const ModelEntry*> find_model(const fs::path& folder, const ModelEntry* wanted, std::string& why)
{
    if (const ModelEntry* entry = model_in(folder, wanted, why))
        return {folder, entry};
    std::error_code ec;
    for (const auto& child : fs::directory_iterator(folder, ec)) {
        std::string ignored;
        if (child.is_directory(ec))
            if (const ModelEntry* entry = model_in(child.path(), wanted, ignored))
                return {child.path(), entry};
    }
    return {{}, nullptr};
}

void copy_folder(const fs::path& from, const fs::path& to, Reporter& report, const std::atomic<bool>& cancel)
{
    std::error_code ec;
    std::uint64_t total = 0;
    for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec))
            total += it->file_size(ec);
    if (ec)
        throw InstallFailure{"フォルダ " + path_text(from) + " を読めません: " + ec.message()};
    std::uint64_t done = 0;
    report(Stage::copying, 0, total, true);
    make_folders(to);
    for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        check_cancel(cancel, "コピー");
        const fs::path out = to / fs::relative(it->path(), from);
        if (it->is_directory(ec)) {
            make_folders(out);
        } else if (it->is_regular_file(ec)) {
            std::error_code copy_ec;
            fs::copy_file(it->path(), out, copy_ec);
            if (copy_ec)
                fail_write(copy_ec, path_text(out));
            done += it->file_size(ec);
            report(Stage::copying, done, total);
        }
    }
    if (ec)
        throw InstallFailure{"フォルダ " + path_text(from) + " を読めません: " + ec.message()};
    report(Stage::copying, done, total, true);
}

bool is_zip(const fs::path& file)
{
    std::FILE* in =
#ifdef _WIN32
        _wfopen(file.c_str(), L"rb");
#else
        std::fopen(file.c_str(), "rb");
#endif
    if (!in)
        return false;
    unsigned char magic[4] = {};
    const bool read = std::fread(magic, 1, 4, in) == 4;
    std::fclose(in);
    return read && magic[0] == 'P' && magic[1] == 'K';
}

} // namespace

std::string ModelInstaller::source(const SettingsManager* settings)
{
    if (settings) {
        const auto value = settings->get(settings_key::model_source);
        if (value.is_string() && !value.get<std::string>().empty())
            return value.get<std::string>();
    }
    return std::string(speech::kDefaultModelSource);
}

ModelInstaller::ModelInstaller(std::unique_ptr<platform::HttpClient> http, fs::path working)
    : http_(std::move(http)), working_(std::move(working))
{
}

void ModelInstaller::remove_leftovers() const
{
    std::error_code ec;
    for (const auto& child : fs::directory_iterator(working_, ec)) {
        if (path_text(child.path().filename()).starts_with(kTempPrefix)) {
            std::error_code ignored;
            fs::remove_all(child.path(), ignored);
        }
    }
}

ModelInstallResult ModelInstaller::fetch(const ModelEntry& entry, const std::string& source, const Progress& progress,
                                         const std::atomic<bool>& cancel)
{
    try {
        remove_leftovers();
        std::uint64_t total = 0;
        for (const ModelFile& file : entry.files)
            total += file.size;
        std::error_code ec;
        const auto space = fs::space(working_, ec);
        if (!ec && space.available < total)
            throw InstallFailure{"ディスクの空き容量が足りません（必要: " + megabytes(total) + "、空き: " +
                                 megabytes(space.available) + "）。空きを作ってから、もう一度お試しください。"};
        Staging staging(working_);
        const fs::path ready = staging.path() / "model";
        make_folders(ready);
        const fs::path zip_file = staging.path() / "download.zip";
        Reporter report(progress);
        std::uint64_t before = 0;
        for (const ModelFile& file : entry.files) {
            if (!is_safe_zip_name(file.path))
                throw InstallFailure{"モデルの一覧に不正なファイル名があります: " + std::string(file.path)};
            const fs::path out = entry.zipped ? zip_file : ready / utf8(file.path);
            make_folders(out.parent_path());
            const std::string url = speech::model_file_url(source, entry, file);
            std::atomic<bool> stop{false};
            bool too_long = false;
            const auto error = http_->download(
                url, out,
                [&](std::uint64_t done, std::uint64_t) {
                    if (done > file.size)
                        too_long = true;
                    if (too_long || cancel.load())
                        stop = true;
                    report(Stage::downloading, before + std::min(done, file.size), total);
                },
                stop);
            if (too_long)
                throw InstallFailure{"ダウンロードしたファイル（" + std::string(file.path) +
                                     "）が正しい大きさより長くなりました。配布元の内容が違う可能性があります。" +
                                     other_ways(entry)};
            if (error)
                throw InstallFailure{http_failure(*error, entry, file, url)};
            const std::uint64_t got = fs::file_size(out, ec);
            if (ec || got != file.size)
                throw InstallFailure{"ダウンロードしたファイル（" + std::string(file.path) + "）" +
                                     speech::wrong_size_text(got, file.size) +
                                     "。通信が途中で切れた可能性があります。もう一度お試しください。"};
            report(Stage::downloading, before + file.size, total, true);
            report(Stage::checking, before + file.size, total, true);
            if (file_sha256(out) != file.sha256)
                throw InstallFailure{"ダウンロードしたファイル（" + std::string(file.path) +
                                     "）のチェックサム（SHA-256）が一致しません。通信の途中で書き換えられたか、配布元の内容が変わった可能性があります。もう一度お試しください。"};
            before += file.size;
            check_cancel(cancel, "ダウンロード");
        }
        if (entry.zipped) {
            const std::string prefix = entry.zip_folder.empty() ? "" : std::string(entry.zip_folder) + "/";
            unpack(zip_file, prefix, ready, report, cancel, std::string(entry.files.front().path));
            fs::remove(zip_file, ec);
        }
        check_cancel(cancel, "ダウンロード");
        const auto state = speech::check_model_folder(entry, ready);
        if (!state.usable())
            throw InstallFailure{"ダウンロードしたモデルが使える形になっていません: " + state.why};
        const fs::path target = working_ / utf8(entry.folder);
        put_in_place(ready, target, staging.path());
        return installed(entry, target);
    } catch (const InstallFailure& f) {
        return {false, f.message, &entry, {}};
    } catch (const fs::filesystem_error& e) {
        return {false, "作業フォルダのファイルを扱えません: " + std::string(e.what()), &entry, {}};
    } catch (const std::exception& e) {
        // A name no path can hold, no memory: said, never left to end the thread.
        return {false, "モデルを配置できません: " + std::string(e.what()), &entry, {}};
    }
}

ModelInstallResult ModelInstaller::install_from(const fs::path& chosen, const ModelEntry* wanted,
                                                const Progress& progress, const std::atomic<bool>& cancel)
{
    try {
        remove_leftovers();
        std::error_code ec;
        if (!fs::exists(chosen, ec))
            throw InstallFailure{"選んだファイルまたはフォルダがありません: " + path_text(chosen)};
        Reporter report(progress);
        std::string why;
        if (fs::is_directory(chosen, ec)) {
            auto [folder, entry] = find_model(chosen, wanted, why);
            if (!entry)
                throw InstallFailure{"選んだフォルダ（" + path_text(chosen) + "）に音声認識モデルが見つかりません（" + why +
                                     "）。モデルのフォルダか、そのZIPファイルを選んでください。"};
            const fs::path target = working_ / utf8(entry->folder);
            if (fs::equivalent(folder, target, ec))
                return installed(*entry, target);
            Staging staging(working_);
            const fs::path ready = staging.path() / "model";
            copy_folder(folder, ready, report, cancel);
            check_cancel(cancel, "コピー");
            put_in_place(ready, target, staging.path());
            return installed(*entry, target);
        }
        if (!is_zip(chosen))
            throw InstallFailure{"選んだファイル（" + path_text(chosen) +
                                 "）はZIPファイルではありません。モデルのフォルダか、そのZIPファイルを選んでください。"};
        Staging staging(working_);
        const fs::path unpacked = staging.path() / "unpacked";
        make_folders(unpacked);
        unpack(chosen, "", unpacked, report, cancel, path_text(chosen.filename()));
        check_cancel(cancel, "展開");
        auto [folder, entry] = find_model(unpacked, wanted, why);
        if (!entry)
            throw InstallFailure{"選んだZIPファイル（" + path_text(chosen.filename()) + "）に音声認識モデルが見つかりません（" +
                                 why + "）。モデルのZIPファイルを選び直してください。"};
        const fs::path target = working_ / utf8(entry->folder);
        put_in_place(folder, target, staging.path());
        return installed(*entry, target);
    } catch (const InstallFailure& f) {
        return {false, f.message, wanted, {}};
    } catch (const fs::filesystem_error& e) {
        return {false, "ファイルを扱えません: " + std::string(e.what()), wanted, {}};
    } catch (const std::exception& e) {
        return {false, "モデルを配置できません: " + std::string(e.what()), wanted, {}};
    }
}

std::string format_install_progress(const ModelInstallProgress& p)
{
    if (p.total == 0)
        return megabytes(p.done);
    const auto percent = static_cast<int>(p.done * 100 / p.total);
    return megabytes(p.done) + " / " + megabytes(p.total) + " (" + std::to_string(percent) + "%)";
}
