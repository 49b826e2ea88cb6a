#pragma once

#include "data/account_record.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// How to run one sipp process. Everything binds to 127.0.0.1.
struct SippOptions {
    // File name in tests/voip/scenarios, or a path.
    std::string scenario;
    // -key NAME VALUE: [NAME] in the scenario's messages.
    std::map<std::string, std::string> keys;
    // -set NAME VALUE: global variables ($NAME), e.g. pause lengths.
    // Globals the scenario declares and this map lacks are set to 0.
    std::map<std::string, std::string> globals;
    // {{NAME}} in the scenario text is replaced by VALUE, in a copy kept
    // in the working directory: for what sipp reads when it loads the
    // file (status codes), where -key does not reach.
    std::map<std::string, std::string> substitutions;
    // Serve registrar.xml's registrations (keys user and pass) from the
    // same port as this call scenario, as a PBX does: REGISTERs take the
    // registrar's path, an INVITE the scenario's.
    bool registrar = false;
    // -m: sipp exits after this many calls (one call = one Call-ID, so
    // each registration counts as one).
    int calls = 1;
    // -timeout with -timeout_error: the whole run is bounded by this.
    std::chrono::seconds timeout{30};
    // -rtp_echo: RTP arriving on the media port goes back to its sender.
    bool rtp_echo = false;
    // Client mode: "127.0.0.1:PORT" of the far side; empty for a server.
    std::string remote;
    // Anything else, appended as given (e.g. -s NAME -au USER -ap PASS).
    std::vector<std::string> extra_args;
    // Prefix of the log files; defaults to the scenario's stem.
    std::string name;
    // The SIP port, for a PBX that comes back where it was; 0: a free one.
    int port = 0;
};

// One sipp process on loopback. It picks free SIP and media ports
// itself, runs without a terminal (-nostdin, output to files), writes its
// traces into the current working directory and is killed by PID when
// the object goes. sipp also dies with the thread that started it
// (PR_SET_PDEATHSIG), so start it from the test's own thread.
class SippPeer {
public:
    // sipp exit codes.
    static constexpr int kAllCallsSucceeded = 0;
    static constexpr int kSomeCallFailed = 1;
    static constexpr int kInternalCommand = 97;
    static constexpr int kNoCallProcessed = 99;
    // Also what the global time-out gives with -timeout_error.
    static constexpr int kFatal = 255;
    static constexpr int kCannotBind = 254;

    explicit SippPeer(SippOptions options);
    ~SippPeer();
    SippPeer(const SippPeer&) = delete;
    SippPeer& operator=(const SippPeer&) = delete;

    // Path of the sipp binary on PATH, or empty when it is not installed.
    static std::filesystem::path executable();
    static std::filesystem::path scenario_dir();

    // Starts sipp and returns once it listens on its ports; retries with
    // other ports when one was taken meanwhile. False (see error()) when
    // it could not be started.
    bool start();

    int sip_port() const { return sip_port_; }
    // RTP port of the SDP it sends; sipp also binds media_port() + 2.
    int media_port() const { return media_port_; }
    int pid() const { return pid_; }
    bool running() const { return pid_ > 0; }

    // "127.0.0.1:PORT", and the URI of a user there.
    std::string address() const;
    std::string uri(const std::string& user) const;

    // Waits at most `limit` for sipp to end. Its exit code (signal N
    // gives 128 + N), or nothing while it still runs.
    std::optional<int> wait(std::chrono::milliseconds limit);
    std::optional<int> exit_code() const { return exit_code_; }

    // SIGTERM, then SIGKILL after a grace period. Idempotent.
    void stop();

    const std::string& error() const { return error_; }
    std::filesystem::path message_log() const;
    std::filesystem::path error_log() const;
    // Every SIP message sent and received, as sipp traced it.
    std::string messages() const;
    // Unexpected messages, timeouts and other scenario failures.
    std::string errors() const;
    // What sipp wrote to standard error.
    std::string stderr_text() const;
    // Exit code, error trace, stderr and the message trace, for a failing
    // assertion's message.
    std::string report() const;

private:
    bool prepare_scenario(std::string& failure);
    bool launch(std::string& failure);
    bool ended_while_starting(std::string& failure) const;
    bool gave_up_starting(std::string& failure);
    bool listening() const;
    std::vector<std::string> arguments() const;
    std::filesystem::path log_path(const char* suffix) const;

    SippOptions options_;
    std::filesystem::path dir_;
    std::filesystem::path scenario_;
    std::map<std::string, std::string> globals_;
    std::string error_;
    int sip_port_ = 0;
    int media_port_ = 0;
    int pid_ = 0;
    std::optional<int> exit_code_;
};

// Skips the current test when sipp is not installed.
#define SKIP_WITHOUT_SIPP()                                                    \
    do {                                                                       \
        if (SippPeer::executable().empty())                                    \
            GTEST_SKIP() << "sipp is not installed (Debian: sip-tester)";      \
    } while (0)

// A registrar alone (registrar.xml) that takes user 1001 with `password`.
SippOptions registrar_options(const std::string& password = "secret");

// A PBX behind the registrations of registrar_account() that refuses every
// call 486 Busy Here after ringing `ring_ms`.
SippOptions busy_pbx_options(int ring_ms);

// The rows of result.csv in the working directory, its title row not counted.
int result_file_rows();

// An account of user 1001 on `server`, the one the tests' registrations
// use (keys user and pass of the registrar scenarios).
AccountRecord registrar_account(const std::string& server, const std::string& password = "secret");
