#include "voip/sip_thread.h"

#include "voip/error.h"

#include <re.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <random>

namespace voip::detail {

namespace {

// libre keeps its loop state in globals: initialise it once per process,
// never close it (a second init would break the loop of a later endpoint).
void init_libre_once()
{
    static std::once_flag once;
    static int result = 0;
    std::call_once(once, [] { result = libre_init(); });
    if (result != 0)
        throw Error(result, "libre_init", std::strerror(result));
}

} // namespace

SipThread::SipThread(const Task& setup, Task teardown) : teardown_(std::move(teardown))
{
    init_libre_once();
    int err = mqueue_alloc(&mq_, &SipThread::handle, this);
    if (err)
        throw Error(err, "mqueue_alloc", std::strerror(err));
    try {
        setup();
    } catch (...) {
        mq_ = static_cast<struct mqueue*>(mem_deref(mq_));
        throw;
    }
    std::mutex started_mutex;
    std::condition_variable started;
    bool ready = false;
    thread_ = std::thread([&, this] {
        {
            // Notified under the lock: the constructor, which owns the
            // condition variable, may return as soon as the lock is free.
            std::lock_guard lock(started_mutex);
            loop_id_ = std::this_thread::get_id();
            ready = true;
            started.notify_one();
        }
        // libre draws Call-IDs, tags, branches and SSRCs from rand(), whose
        // state Windows keeps per thread: unseeded, every new loop thread
        // (and every program start) would send the same ones, and a
        // registrar takes a REGISTER with a Call-ID it already holds as old.
        std::srand(std::random_device{}());
        re_main(nullptr);
        if (teardown_)
            teardown_();
        mq_ = static_cast<struct mqueue*>(mem_deref(mq_));
    });
    std::unique_lock lock(started_mutex);
    started.wait(lock, [&] { return ready; });
}

SipThread::~SipThread()
{
    if (!thread_.joinable())
        return;
    if (on_loop_thread()) {
        // Destroyed from its own loop: it cannot wait for itself.
        thread_.detach();
        return;
    }
    stop([] { re_cancel(); });
}

bool SipThread::stopping() const
{
    std::lock_guard lock(mutex_);
    return stopping_;
}

void SipThread::handle(int, void* data, void*)
{
    std::unique_ptr<Task> task(static_cast<Task*>(data));
    (*task)();
}

bool SipThread::post(Task task)
{
    std::lock_guard lock(mutex_);
    if (stopping_)
        return false;
    auto* boxed = new Task(std::move(task));
    if (mqueue_push(mq_, 0, boxed) != 0) {
        delete boxed;
        return false;
    }
    return true;
}

void SipThread::run(Task task, std::chrono::milliseconds timeout)
{
    if (on_loop_thread()) {
        task();
        return;
    }
    struct Shared {
        std::mutex mutex;
        std::condition_variable done_cv;
        bool done = false;
        std::exception_ptr failure;
    };
    auto shared = std::make_shared<Shared>();
    bool queued = post([shared, task = std::move(task)] {
        std::exception_ptr failure;
        try {
            task();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(shared->mutex);
        shared->failure = failure;
        shared->done = true;
        shared->done_cv.notify_all();
    });
    if (!queued)
        throw Error(ESHUTDOWN, "SIP thread", "the endpoint has been destroyed");
    std::unique_lock lock(shared->mutex);
    if (!shared->done_cv.wait_for(lock, timeout, [&] { return shared->done; }))
        throw Error(ETIMEDOUT, "SIP thread", "no answer from the SIP thread");
    if (shared->failure)
        std::rethrow_exception(shared->failure);
}

void SipThread::stop(Task quit)
{
    if (on_loop_thread())
        throw Error(EDEADLK, "SIP thread", "cannot stop the loop from inside it");
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            auto* boxed = new Task(std::move(quit));
            if (mqueue_push(mq_, 0, boxed) != 0) {
                delete boxed;
                stopping_ = true;
                // Nothing can reach the loop any more; it cannot be ended cleanly.
                thread_.detach();
                return;
            }
            stopping_ = true;
        }
    }
    if (thread_.joinable())
        thread_.join();
}

} // namespace voip::detail
