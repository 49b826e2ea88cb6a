/*
 * Hands out list indexes and tracks each until its row is on disk. take() counts a number as in
 * flight; finish(), settled() and give_back() each lower that count once, and path_failed() lowers
 * it only when it gives the number back. finish() also makes a checkpoint, which store() writes
 * under a mutex of its own.
 */
#include "engine/campaign/number_queue.h"

#include "data/resume_store.h"

#include <algorithm>

NumberQueue::NumberQueue(Clock::duration retry_delay, int failures_for_error)
    : retry_delay_(retry_delay), failures_for_error_(failures_for_error)
{
}

void NumberQueue::load(std::vector<std::string> list, std::size_t first_entry, const std::vector<std::size_t>& done)
{
    numbers_ = std::move(list);
    current_ = 0;
    first_entry_ = first_entry;
    finished_.assign(numbers_.size(), false);
    // `done` counts in entries of the copy, `finished_` in list indexes: with first_entry 4, entry
    // 6 marks index 2. Testing against first_entry first keeps the unsigned subtraction from
    // wrapping.
    for (std::size_t entry : done)
        if (entry >= first_entry && entry - first_entry < finished_.size())
            finished_[entry - first_entry] = true;
    done_up_to_ = 0;
    while (done_up_to_ < size() && finished_[done_up_to_])
        ++done_up_to_;
    given_back_.clear();
    failures_.clear();
    rows_ = 0;
}

void NumberQueue::new_run()
{
    // Failure counts and rows carry over from the last run; load() is what clears them.
    const auto now = Clock::now();
    for (GivenBack& entry : given_back_)
        entry.not_before = now;
    in_flight_ = 0;
}

NumberQueue::Take NumberQueue::take(Entry& entry, Clock::time_point now, Clock::time_point& wake_at)
{
    // Due times differ from number to number, so the front need not be the earliest and the whole
    // queue is searched.
    auto due = std::find_if(given_back_.begin(), given_back_.end(),
                            [now](const GivenBack& g) { return g.not_before <= now; });
    if (due != given_back_.end()) {
        entry = {due->index, numbers_[due->index]};
        given_back_.erase(due);
        ++in_flight_;
        return Take::entry;
    }
    // Numbers done by a run that was killed are passed over without a call.
    while (current_ < size() && finished_[current_])
        ++current_;
    if (current_ < size()) {
        const int index = current_++;
        entry = {index, numbers_[index]};
        ++in_flight_;
        return Take::entry;
    }
    if (!given_back_.empty()) {
        wake_at = std::min_element(given_back_.begin(), given_back_.end(), [](const auto& a, const auto& b) {
                      return a.not_before < b.not_before;
                  })->not_before;
        return Take::wait;
    }
    // Another line's check may still give its number back.
    wake_at = Clock::time_point::max();
    return in_flight_ > 0 ? Take::wait : Take::none;
}

void NumberQueue::give_back(int index, Clock::time_point not_before)
{
    --in_flight_;
    given_back_.push_back(GivenBack{index, not_before});
}

NumberQueue::PathFailure NumberQueue::path_failed(int index, Clock::time_point now, Clock::duration retry_after)
{
    Failures& seen = failures_[index];
    // The row count is noted at the first failure. With a limit of 3 and 5 rows at that point, the
    // third failure gives an error row only once rows_ is above 5; otherwise the number waits
    // again.
    if (seen.count++ == 0)
        seen.rows_before = rows_;
    // Others get through and this one never does: its row says so.
    if (seen.count >= failures_for_error_ && rows_ > seen.rows_before)
        return PathFailure::error_row;
    give_back(index, now + std::max(retry_delay_, retry_after));
    return PathFailure::retry_later;
}

void NumberQueue::row_written()
{
    ++rows_;
}

void NumberQueue::settled()
{
    --in_flight_;
}

std::optional<NumberQueue::Checkpoint> NumberQueue::finish(int index)
{
    // An index outside the list leaves the in-flight count untouched.
    if (index < 0 || index >= size())
        return std::nullopt;
    --in_flight_;
    finished_[index] = true;
    while (done_up_to_ < size() && finished_[done_up_to_])
        ++done_up_to_;
    Checkpoint checkpoint;
    // load() does not reset this counter, so a new list's checkpoints still rank above those
    // already stored.
    checkpoint.sequence = ++checkpoints_;
    checkpoint.position = first_entry_ + done_up_to_;
    // With first_entry_ 4 and indexes 0, 1 and 3 finished, the position is 6 and done_beyond holds
    // 7.
    for (int i = done_up_to_; i < size(); ++i)
        if (finished_[i])
            checkpoint.done_beyond.push_back(first_entry_ + i);
    return checkpoint;
}

void NumberQueue::store(const Checkpoint& checkpoint)
{
    std::lock_guard order(store_lock_);
    if (checkpoint.sequence <= stored_)
        return;
    store_run_checkpoint(checkpoint.position, checkpoint.done_beyond);
    // Set only after the write, so a checkpoint whose write threw can be stored again.
    stored_ = checkpoint.sequence;
}

std::pair<int, int> NumberQueue::position() const
{
    return {current_ - static_cast<int>(given_back_.size()), size()};
}
