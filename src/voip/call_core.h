#pragma once

// The loop side of a call. Plain C++.

#include "voip/call.h"
#include "voip/media_port.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct sipsess;
struct sip_msg;
struct mbuf;
struct sip_request;

namespace voip::detail {

struct Core;
class AccountCore;
class MediaSession;
class PathProbe;

class CallCore : public std::enable_shared_from_this<CallCore> {
public:
    CallCore(std::shared_ptr<Core> core, std::shared_ptr<AccountCore> account, int id);
    ~CallCore();

    // Loop thread.
    // Gets the call ready and hands its INVITE to the endpoint's pacer,
    // which sends it at once or when its turn comes. Throws Error.
    void connect(const std::string& uri);
    void hangup();
    void release();                         // frees the libre session (CANCEL/BYE if still up)
    void add_sink(std::shared_ptr<RecorderPort> sink);
    void remove_sink(const RecorderPort* sink);
    void add_source(std::shared_ptr<PlayerPort> source);
    void remove_source(const PlayerPort* source);

    // A 2xx to our INVITE on another To-tag than the answer that made the
    // call (a fork): acknowledged and at once ended with BYE (RFC 3261
    // §13.2.2.4), its retransmissions acknowledged again. True when `msg` was
    // such an answer to this call.
    bool forked_answer(const struct sip_msg* msg);

    // A response that may settle our CANCEL: the final response to the
    // INVITE, or a 481 to the CANCEL.
    void cancel_response(const struct sip_msg* msg);
    // The endpoint goes: the CANCEL is not waited for.
    void cancel_abandon();

    CallInfo info() const;
    void info_into(CallInfo& into) const;   // no allocation once `into` has room
    pjsip_inv_state state() const;
    bool wait_change(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) const;
    int id() const { return id_; }
    const std::shared_ptr<Core>& core() const { return core_; }
    const std::shared_ptr<CallPort>& port() const { return port_; }
    void set_port(std::shared_ptr<CallPort> port) { port_ = std::move(port); }
    bool started() const;

private:
    static int offer_handler(struct mbuf** descp, const struct sip_msg* msg, void* arg);
    static int answer_handler(const struct sip_msg* msg, void* arg);
    static void progress_handler(const struct sip_msg* msg, void* arg);
    static void established_handler(const struct sip_msg* msg, void* arg);
    static void close_handler(int err, const struct sip_msg* msg, void* arg);

    // The INVITE's turn came: false when it did not leave (the call ended
    // meanwhile, or sending failed, which ends it).
    bool send_invite();
    // The INVITE got its first response or the call ended: the next may go.
    void invite_answered();
    void record_status(int code, const std::string& reason, pjsip_inv_state state);
    bool take_sdp(const struct sip_msg* msg);
    // `received`: the code came in the far end's final response (and so
    // joins statusCodes), rather than standing for a local outcome.
    void record_end(int code, const std::string& reason, bool by_us, bool received = false);
    // The network refused the INVITE's path: the call ends with 503.
    void path_refused(int err);
    // Watches the INVITE's path for the ICMP error of a server that is gone.
    void open_probe();
    void close_probe();
    // Records the end and releases the session.
    void end(int code, const std::string& reason, bool by_us);
    // Under mutex_, after the snapshot changed: one more version. The caller
    // wakes the waiters (change_.notify_all()) once it has let the lock go.
    void changed();

    std::shared_ptr<Core> core_;
    std::shared_ptr<AccountCore> account_;
    std::shared_ptr<CallPort> port_;
    int id_;

    // loop
    struct sipsess* sess_ = nullptr;
    std::unique_ptr<MediaSession> media_;
    std::string uri_;
    std::string answered_tag_;              // To-tag of the answer that made the call
    std::vector<std::string> fork_tags_;    // forks acknowledged and sent BYE
    std::list<struct sip_request*> fork_requests_;    // their BYEs
    // Our CANCEL, until its fate is known.
    void cancel_sent();
    void cancel_settled(const std::string& failure);
    static void cancel_timeout(void* arg);
    std::string cancel_call_id_;
    std::unique_ptr<PathProbe> cancel_probe_;
    struct CancelTimer;
    std::unique_ptr<CancelTimer> cancel_timer_;
    bool ended_ = false;
    bool bad_answer_ = false;
    bool invite_waiting_ = false;   // sent, no response yet
    int invite_error_ = 0;          // why sending the INVITE failed
    std::unique_ptr<PathProbe> probe_;  // while the INVITE has no response

    mutable std::mutex mutex_;
    mutable std::condition_variable change_;
    CallInfo info_;
    bool started_ = false;
    std::string media_error_;
    std::chrono::steady_clock::time_point start_time_;
    std::chrono::steady_clock::time_point connect_time_;
    std::chrono::steady_clock::time_point end_time_;
};

} // namespace voip::detail
