#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct mqueue;

namespace voip::detail {

// The one thread that runs libre's loop. Every libre call of the layer
// happens on it; other threads hand it work through its message queue.
class SipThread {
public:
    using Task = std::function<void()>;

    // Runs `setup` on the calling thread after libre is initialised (it
    // creates the stack and its sockets), then starts the loop thread.
    // `teardown` runs on the loop thread after the loop has ended.
    SipThread(const Task& setup, Task teardown);
    ~SipThread();
    SipThread(const SipThread&) = delete;
    SipThread& operator=(const SipThread&) = delete;

    // Queues `task`; false once the thread is stopping.
    bool post(Task task);

    // Runs `task` on the loop thread and waits for it, up to `timeout`.
    // Exceptions of the task reach the caller. Runs inline when called on
    // the loop thread itself.
    void run(Task task, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

    // Runs `quit` on the loop thread (it must end the loop, at once or
    // later through re_cancel), then waits for the thread to end.
    void stop(Task quit);

    bool on_loop_thread() const { return std::this_thread::get_id() == loop_id_; }
    bool stopping() const;

private:
    static void handle(int id, void* data, void* arg);

    mutable std::mutex mutex_;
    bool stopping_ = false;
    struct mqueue* mq_ = nullptr;
    Task teardown_;
    std::thread thread_;
    std::thread::id loop_id_;
};

} // namespace voip::detail
