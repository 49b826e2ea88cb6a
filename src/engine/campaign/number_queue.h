#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The numbers of one list and where the run stands in it: which are handed
// out, which came back after a path failure and when they are due again,
// how often each met one, and which are done (their row is on disk), from
// which the resume checkpoint is made.
//
// Not locked: the run guards it with its own lock, under which it also
// waits for numbers to come back. Only store() runs outside that lock.
class NumberQueue {
public:
    using Clock = std::chrono::steady_clock;

    struct Entry {
        int index = -1;
        std::string number;
    };
    enum class Take { entry, wait, none };

    // What a check that met a path failure leaves for its number.
    enum class PathFailure { retry_later, error_row };

    // Where a run killed now would resume: the entry of the resume copy
    // before which everything is done, and those done beyond it.
    struct Checkpoint {
        std::size_t position = 0;
        std::vector<std::size_t> done_beyond;
        unsigned long sequence = 0;   // in the order made
    };

    // A path-failed number waits at least `retry_delay`; the third failure
    // of a number while others got verdicts gives it its ERROR row.
    explicit NumberQueue(Clock::duration retry_delay, int failures_for_error = 3);

    // A new list, from its first number. `first_entry`: the entry of the
    // resume copy the list starts at; `done`: entries of the copy from there
    // on already done (a run killed part-way), which are never handed out.
    void load(std::vector<std::string> list, std::size_t first_entry = 0, const std::vector<std::size_t>& done = {});

    // A new run over the same list: numbers given back are due now, none is
    // being checked.
    void new_run();

    // Hands out a number given back whose time has come, else the next of
    // the list. `wait` while numbers may still come back (`wake_at`: when the
    // first is due, or max when only checks in progress may give one).
    Take take(Entry& entry, Clock::time_point now, Clock::time_point& wake_at);

    // A number handed out comes back unchecked, due at `not_before`.
    void give_back(int index, Clock::time_point not_before);
    // The check of a number handed out met a path failure: it comes back
    // after the retry delay (or the server's Retry-After when longer), or it
    // is to get its ERROR row.
    PathFailure path_failed(int index, Clock::time_point now, Clock::duration retry_after);
    // A row was written for a number handed out.
    void row_written();
    // The check of a number handed out ended without a row and without
    // giving it back (no verdict): it stays handed out.
    void settled();
    // The number's row is on disk: it is done. The checkpoint that says so,
    // or nothing for an index outside the list.
    std::optional<Checkpoint> finish(int index);
    // Writes a checkpoint unless a later one is on disk already, so the
    // files never go back. Callable without the run's lock. Throws on a
    // file error.
    void store(const Checkpoint& checkpoint);

    // Numbers handed out and not given back, and the list's length.
    std::pair<int, int> position() const;
    int size() const { return static_cast<int>(numbers_.size()); }
    int in_flight() const { return in_flight_; }
    long rows() const { return rows_; }

private:
    struct GivenBack {
        int index;
        Clock::time_point not_before;
    };
    struct Failures {
        int count = 0;
        long rows_before = 0;   // rows of the list at the first one
    };

    Clock::duration retry_delay_;
    int failures_for_error_;
    std::vector<std::string> numbers_;
    int current_ = 0;
    // What is done, for a run killed at any moment: every number before
    // `done_up_to_` and those marked beyond it. Entries of the resume copy
    // are `first_entry_` + the index in `numbers_`.
    std::vector<bool> finished_;
    int done_up_to_ = 0;
    std::size_t first_entry_ = 0;
    std::deque<GivenBack> given_back_;
    std::map<int, Failures> failures_;
    long rows_ = 0;        // rows written in this list
    int in_flight_ = 0;    // numbers being checked
    unsigned long checkpoints_ = 0;
    std::mutex store_lock_;
    unsigned long stored_ = 0;   // under store_lock_
};
