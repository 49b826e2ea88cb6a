#include "engine/campaign/run_gate.h"

void RunGate::new_run(int lines)
{
    *this = RunGate();
    out_.assign(static_cast<std::size_t>(lines > 0 ? lines : 0), false);
}

bool RunGate::all_lines_out() const
{
    return !out_.empty() && lines_out_ >= static_cast<int>(out_.size());
}

bool RunGate::open() const
{
    return writes_waiting_ == 0 && !disk_full_ && !paused();
}

bool RunGate::paused() const
{
    return streak_pause_ || all_lines_out();
}

std::optional<std::string> RunGate::line_out(int line, const std::string& reason)
{
    if (line >= 0 && static_cast<std::size_t>(line) < out_.size() && !out_[line]) {
        out_[line] = true;
        ++lines_out_;
    }
    if (!all_lines_out() || pause_said_)
        return std::nullopt;
    pause_said_ = true;
    return "⚠️ 回線エラー: " + reason + "。回線の復旧を待っています。";
}

void RunGate::line_back(int line)
{
    if (line >= 0 && static_cast<std::size_t>(line) < out_.size() && out_[line]) {
        out_[line] = false;
        --lines_out_;
    }
    streak_pause_ = false;
    failure_streak_ = 0;
}

std::optional<std::string> RunGate::path_failure(const std::string& cause)
{
    if (++failure_streak_ < path_failures_to_pause || streak_pause_)
        return std::nullopt;
    streak_pause_ = true;
    if (pause_said_)
        return std::nullopt;
    pause_said_ = true;
    return "⚠️ 回線エラー: " + cause + "。回線の復旧を待っています。";
}

std::optional<std::string> RunGate::verdict()
{
    failure_streak_ = 0;
    if (!pause_said_)
        return std::nullopt;
    pause_said_ = false;
    return "✅ 回線が復旧しました。架電を再開します。";
}

std::optional<std::string> RunGate::write_refused(const std::string& refusal)
{
    ++writes_waiting_;
    if (write_refusal_said_)
        return std::nullopt;
    write_refusal_said_ = true;
    return refusal;
}

std::optional<std::string> RunGate::write_done()
{
    if (--writes_waiting_ > 0 || !write_refusal_said_)
        return std::nullopt;
    write_refusal_said_ = false;
    return "✅ 書き込めるようになりました。架電を再開します。";
}

void RunGate::write_given_up()
{
    --writes_waiting_;
}

bool RunGate::disk_full()
{
    if (disk_full_)
        return false;
    disk_full_ = true;
    return true;
}

std::optional<std::string> RunGate::disk_wait_ended(bool room)
{
    disk_full_ = false;
    if (!room)
        return std::nullopt;
    return "✅ ディスクに空きができました。架電を再開します。";
}
