#pragma once

// Internal: one account's binding at its registrar (loop thread only).

#include <cstdint>
#include <functional>
#include <string>

struct sip;
struct sip_dialog;
struct sip_auth;
struct sip_request;
struct sip_msg;
struct tmr;

namespace voip::detail {

// Keeps one binding at a registrar with REGISTERs on a single Call-ID and
// Contact: every refresh, whether timed or asked for, is the next CSeq of
// the same registration, so it renews the binding in place. A registrar
// that handles requests in parallel can then never apply an older request
// after a newer one, and nothing but unregister() sends Expires 0 (libre
// 1.1.0's sipreg cannot refresh on demand; replacing it unregisters first).
class Registration {
public:
    struct Params {
        std::string registrar_uri;   // request URI, "sip:host:port"
        std::string aor;             // To and From, "sip:user@host"
        std::string user;            // the Contact's user part
        std::string contact_params;  // without the leading ';', may be empty
        uint32_t expires = 300;
    };
    // libre's digest callback (copies of user name and password).
    using Credentials = int (*)(char** username, char** password, const char* realm, void* arg);
    // Every final outcome: whether the binding is in force, the status
    // (408 for no answer, 503 for a transport error) and its text.
    using StateHandler = std::function<void(bool active, int status, const std::string& text)>;

    // Sends the first REGISTER. Throws Error when libre refuses.
    Registration(struct sip* sip, Params params, Credentials credentials, void* credentials_arg,
                 StateHandler on_state);
    // Drops what is in flight without sending anything more.
    ~Registration();
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

    // A refresh now, or right after the answer to the one in flight (also
    // after unregister(): the registration goes on).
    void refresh();
    // Expires 0 for our Contact once nothing else is in flight; no timed
    // refreshes after it. Only when the account goes away.
    void unregister();

    // The Contact every REGISTER carries; empty until the first is sent.
    const std::string& contact() const { return contact_; }
    bool registered() const { return registered_; }

    // libre answers every new challenge: a registrar that keeps
    // challenging (a wrong password, a fresh nonce each time) would get
    // REGISTERs without end. An attempt answers at most this many.
    static constexpr int kMaxChallenges = 2;

private:
    // Sends the next REGISTER; libre's error code when it cannot.
    int send(bool fresh_attempt);
    // A fresh attempt; a failure to send counts as a failed attempt.
    void send_or_retry();
    void release();
    void answered(int err, const struct sip_msg* msg);
    void after_answer();
    void retry_later();
    // The refresh time the registrar gave our Contact in a 2xx, in
    // seconds: 0 when the 2xx lists other Contacts but not ours.
    uint32_t granted_expires(const struct sip_msg* msg) const;

    struct sip* sip_ = nullptr;
    Params params_;
    StateHandler on_state_;
    struct sip_dialog* dialog_ = nullptr;
    struct sip_auth* auth_ = nullptr;
    struct sip_request* request_ = nullptr;
    struct tmr* timer_ = nullptr;
    std::string contact_;        // fixed by the first send
    std::string contact_host_;   // "ip:port" of contact_
    uint32_t sent_expires_ = 0;  // of the request in flight
    int challenges_ = 0;         // answered in the current attempt
    unsigned failures_ = 0;      // in a row, for the retry pause
    bool registered_ = false;
    bool refresh_wanted_ = false;
    bool terminated_ = false;
};

} // namespace voip::detail
