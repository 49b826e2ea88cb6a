#pragma once

#include <chrono>

// Early media (an announcement before any answer) is recorded this long at
// most; also the announcement's length when it cannot be read.
inline constexpr int kEarlyMediaSeconds = 7;

// Limits of a number check and of a run's healing that tests shorten; the
// program uses the defaults.
struct CheckTiming {
    // A recording that could not be started is tried again after this.
    std::chrono::milliseconds recorder_retry{50};
    // A call that never rings, plays early media or answers is given up this
    // long after the ring timeout.
    std::chrono::milliseconds no_progress_grace{30000};
    // An INVITE that got no response at all, not even 100, is given up after
    // this: the path is down (libre itself would wait 32 s).
    std::chrono::milliseconds no_response{10000};
    std::chrono::milliseconds recorder_close_pause{500};
    // Early media is handed to the listener this often: a settled utterance
    // ends the call at most this late.
    std::chrono::milliseconds listen_step{200};
    // A number whose check met a path failure is not tried again before this.
    std::chrono::milliseconds retry_delay{30000};
    // A line out of service registers again at once, then after one, two,
    // four ... of these (2, 4, 8 s), at most max_heal_wait apart.
    std::chrono::milliseconds heal_step{2000};
    std::chrono::milliseconds max_heal_wait{60000};
    // How long one registration may take to be answered.
    std::chrono::milliseconds registration_wait{35000};
    // A row that cannot be written is tried again this often.
    std::chrono::milliseconds row_retry{1000};
};
