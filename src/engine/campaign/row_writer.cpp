#include "engine/campaign/row_writer.h"

#include "data/logger.h"
#include "data/resume_store.h"
#include "engine/campaign/campaign_host.h"
#include "engine/campaign/disk_space.h"
#include "engine/campaign/number_queue.h"
#include "engine/campaign/run_gate.h"

#include <filesystem>
#include <optional>

RowWriter::RowWriter(Run run, Logger* logger, CampaignHost* host, std::chrono::milliseconds retry)
    : run_(run), logger_(logger), host_(host), retry_(retry)
{
}

void RowWriter::log(const std::string& message)
{
    if (logger_)
        logger_->write(message);
}

void RowWriter::create()
{
    result_.create();
}

void RowWriter::new_run()
{
    checkpoint_behind_ = false;
}

bool RowWriter::checkpoint_behind() const
{
    std::lock_guard lock(run_.lock);
    return checkpoint_behind_;
}

bool RowWriter::write(int index, const CheckResult& row, const std::string& recording)
{
    if (!write_row(row, recording)) {
        std::lock_guard lock(run_.lock);
        run_.queue.give_back(index, NumberQueue::Clock::now());
        return false;
    }
    // After its row: a kill from here on does not check it again.
    mark_done(index);
    return true;
}

void RowWriter::mark_done(int index)
{
    std::optional<NumberQueue::Checkpoint> checkpoint;
    {
        std::lock_guard lock(run_.lock);
        checkpoint = run_.queue.finish(index);
    }
    if (!checkpoint)
        return;
    // A row on disk whose number a restart would not know as done would be
    // checked and written again: no new number before the checkpoint is.
    const bool stored = keep_writing([&] { run_.queue.store(*checkpoint); }, [](const std::exception& e) {
        if (is_disk_full(e))
            return disk_full_line(std::filesystem::absolute(resume_state_path()));
        return std::string("⚠️ 進捗を保存できません: ") + e.what() + "。保存できるまで次の番号へ進みません。";
    });
    if (!stored) {
        std::lock_guard lock(run_.lock);
        checkpoint_behind_ = true;
    }
}

bool RowWriter::keep_writing(const std::function<void()>& write,
                             const std::function<std::string(const std::exception&)>& refused)
{
    bool waiting = false;
    for (;;) {
        try {
            write();
            break;
        } catch (const std::exception& e) {
            std::unique_lock lock(run_.lock);
            if (!waiting) {
                waiting = true;
                if (const auto said = run_.gate.write_refused(refused(e)))
                    log(*said);
            }
            // Stopped: what was to be written stays unwritten.
            if (run_.wake.wait_for(lock, retry_, [this] { return !run_.running; })) {
                run_.gate.write_given_up();
                return false;
            }
        }
    }
    if (waiting) {
        std::lock_guard lock(run_.lock);
        if (const auto said = run_.gate.write_done())
            log(*said);
    }
    run_.wake.notify_all();
    return true;
}

bool RowWriter::write_row(const CheckResult& row, const std::string& recording)
{
    ResultRow written;
    const bool ok = keep_writing([&] { written = result_.add(row); }, [this](const std::exception& e) {
        if (is_disk_full(e))
            return disk_full_line(std::filesystem::absolute(result_.filename));
        return std::string("⚠️ result.csv に書き込めません（他のアプリで開いていませんか）: ") + e.what();
    });
    if (!ok)
        return false;
    {
        std::lock_guard lock(run_.lock);
        run_.queue.row_written();
    }
    run_.wake.notify_all();
    if (host_)
        host_->row_written(written, recording);
    return true;
}
