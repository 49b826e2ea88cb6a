#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

// How to run one Kamailio: a registrar (realm "asterisk") and proxy on
// 127.0.0.1 that relays the INVITEs of registered users to a far end and
// refuses those of anyone else with 403 Not Registered.
struct KamailioOptions {
    // Digest users and their passwords (no ';', '=', '"' or spaces).
    std::map<std::string, std::string> users = {{"201", "secret201"}, {"202", "secret202"}};
    // "127.0.0.1:PORT" to which INVITEs are relayed, e.g. a SippPeer's
    // address(); empty: INVITEs of registered users get 503.
    std::string far_end;
    // UDP worker processes; requests are handled in parallel among them.
    int workers = 4;
    // The SIP port; 0: a free one. restart() keeps the port either way.
    int port = 0;
    // Prefix of the log files; "kamailio" by default.
    std::string name;
};

// One Kamailio in the foreground, run from tests/support/kamailio/pbx.cfg.
// Its log (standard error) and runtime files go into the current working
// directory. start() returns once it listens. It is stopped by PID when the
// object goes, and dies with the thread that started it (PR_SET_PDEATHSIG),
// so start it from the test's own thread. Bindings live in memory only.
class KamailioPeer {
public:
    explicit KamailioPeer(KamailioOptions options = {});
    ~KamailioPeer();
    KamailioPeer(const KamailioPeer&) = delete;
    KamailioPeer& operator=(const KamailioPeer&) = delete;

    // /usr/sbin/kamailio, or empty when it is not installed.
    static std::filesystem::path executable();
    static std::filesystem::path config_file();
    // Whether Kamailio can run here at all (tried once, with a bare
    // configuration); otherwise why not, with what it printed.
    static bool available();
    static const std::string& unavailable_reason();

    // False (see error() and report()) when it could not be started.
    bool start();
    // SIGTERM, then SIGKILL for all its processes after a grace period.
    // Idempotent.
    void stop();
    // Stop, then start on the same port: every binding is gone, as when a
    // PBX restarts.
    bool restart();

    bool running() const { return pid_ > 0; }
    int pid() const { return pid_; }
    int sip_port() const { return sip_port_; }
    // "127.0.0.1:PORT", and the URI of a user there.
    std::string address() const;
    std::string uri(const std::string& user) const;
    // Exit code of the last run (signal N gives 128 + N), once it ended.
    std::optional<int> exit_code() const { return exit_code_; }

    const std::string& error() const { return error_; }
    std::filesystem::path log_path() const;
    // What Kamailio wrote to standard error, over all its runs: the
    // script's own lines (REGISTER ... ok, INVITE from unregistered ...)
    // are NOTICE lines, each with the worker's pid.
    std::string log() const;
    // Exit code, harness error and the log, for a failing assertion.
    std::string report() const;

private:
    KamailioPeer(KamailioOptions options, std::filesystem::path dir, std::filesystem::path config);
    bool launch(std::string& failure, bool& port_taken);
    void reap(std::chrono::milliseconds limit);

    KamailioOptions options_;
    std::filesystem::path dir_;
    std::filesystem::path config_;
    std::string error_;
    int sip_port_ = 0;
    int pid_ = 0;
    int runs_ = 0;
    std::optional<int> exit_code_;
};

// Skips the current test, saying why, when Kamailio cannot run here.
#define SKIP_WITHOUT_KAMAILIO()                                                \
    do {                                                                       \
        if (!KamailioPeer::available())                                        \
            GTEST_SKIP() << KamailioPeer::unavailable_reason();                \
    } while (0)
