#include "engine/check/call_recording.h"

#include "data/result_rows.h"
#include "engine/check/call_audio.h"
#include "platform/trace.h"
#include "platform/disk_errors.h"
#include "platform/new_file.h"
#include "voip/call.h"
#include "voip/error.h"
#include "voip/recorder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Creates `path` only when no other file has that name: 0, EEXIST when it
// is taken, or why it cannot be made.
int create_new_file(const fs::path& path)
{
    // Cleared first so that an old error is not taken for this one; EIO stands in when the open
    // fails without setting errno.
    errno = 0;
    std::FILE* file = open_new_file(path);
    if (!file)
        return errno ? errno : EIO;
    std::fclose(file);
    return 0;
}


} // namespace

CallRecording::CallRecording() : recorder_(std::make_unique<voip::AudioMediaRecorder>()) {}

CallRecording::~CallRecording() = default;

bool CallRecording::start(const std::string& num, voip::Call& call)
{
    fs::path claimed;
    try {
        fs::create_directories(directory);
        const std::string stem =
            std::string(directory) + "/" + recording_name_part(num) + "_" + std::to_string(std::time(nullptr));
        // The same number on two lines in one second must not share a file.
        filename_ = stem + ".wav";
        int err = 0;
        // Creating the file is itself the test, so two lines cannot both find a name free. The
        // plain name is followed by _2 up to _99, after which the loop gives up.
        for (int n = 2; (err = create_new_file(filename_)) == EEXIST; ++n) {
            if (n > 99)
                throw std::runtime_error("no free recording name for " + stem);
            filename_ = stem + "_" + std::to_string(n) + ".wav";
        }
        if (err)
            throw std::system_error(err, std::generic_category(), "cannot create " + filename_);
        // Set only once the file is ours, so the cleanup below cannot delete another call's
        // recording.
        claimed = filename_;
        trace("[" + num + "] ➔ 物理WAVファイルの生成命令を出します: " + filename_);
        try {
            recorder_->createRecorder(filename_);
        } catch (const voip::Error& e) {
            // Carries the status on as an error code, which the handler below needs to recognise a
            // full disk.
            throw std::system_error(e.status, std::generic_category(), e.what());
        }
        call_audio(call).startTransmit(*recorder_);
        // Reached only after the audio is connected; a throw before this leaves started_ false.
        started_ = true;
        trace("[" + num + "] o AudioMediaRecorder 物理ファイルの生成に成功しました!");
    } catch (const std::system_error& e) {
        trace("[" + num + "] x Recorder 起動失敗: " + e.what());
        if (is_no_room(e.code().value()))
            write_error_ = e.what();
        if (!claimed.empty()) {
            std::error_code ignored;
            fs::remove(claimed, ignored);   // the next pass takes a new name
        }
    } catch (const std::exception& e) {
        trace("[" + num + "] x Recorder 起動失敗: " + e.what());
        if (!claimed.empty()) {
            std::error_code ignored;
            fs::remove(claimed, ignored);   // the next pass takes a new name
        }
    }
    return started_;
}

void CallRecording::stop(voip::Call& call, const std::string& num)
{
    // recorder_ is empty after the first stop, so a second one does nothing.
    if (!started_ || !recorder_)
        return;
    // Disconnected before closing, so no audio goes to a closed file; a call that is already gone
    // is no obstacle.
    ignore_voip_failure([&] { call_audio(call).stopTransmit(*recorder_); });
    if (const int err = recorder_->closeRecording(); err)
        write_error_ = "cannot write " + filename_ + ": " + std::strerror(err);
    recorder_.reset();
    trace("[" + num + "] AudioMediaRecorder を安全にクローズしました。");
}

bool CallRecording::exists() const
{
    std::error_code missing;
    // With the error code overload, a file that cannot be looked up counts as absent instead of
    // throwing.
    return started_ && fs::exists(filename_, missing);
}

void CallRecording::listen(bool on)
{
    if (recorder_)
        recorder_->keepAudio(on);
}

void CallRecording::take_audio(std::vector<std::int16_t>& out)
{
    if (recorder_)
        recorder_->takeAudio(out);
}
