// What keeps a burst of call starts from losing SIP responses: INVITEs
// paced by the endpoint, a large receive buffer on the SIP socket, and an
// RTP port search that carries on where it stopped.

#include "support/sip_trace.h"
#include "support/sipp_peer.h"
#include "support/udp_sockets.h"
#include "support/temp_work_dir.h"
#include "support/test_endpoint.h"
#include "support/wine_host.h"

#include "voip/account.h"
#include "voip/call.h"
#include "voip/endpoint.h"
#include "voip/sip_receive_buffer.h"
#include "voip/socket_api.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <process.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// An endpoint made with `config`, an account, and a far end that never
// answers (silent.xml) for `calls` calls.
class CallBurstTest : public testing::Test {
protected:
    void start(const voip::EpConfig& config, int calls)
    {
        ep = start_test_endpoint(config);
        voip::AccountConfig account_config;
        account_config.idUri = "sip:1001@127.0.0.1";
        account.create(account_config);
        SippOptions options;
        options.scenario = "silent.xml";
        options.calls = calls;
        far = std::make_unique<SippPeer>(options);
        ASSERT_TRUE(far->start()) << far->report();
    }

    void SetUp() override { SKIP_WITHOUT_SIPP(); }

    std::unique_ptr<voip::Call> place(const std::string& number)
    {
        auto call = std::make_unique<voip::Call>(account);
        call->makeCall(far->uri(number), voip::CallOpParam(true));
        return call;
    }

    // The numbers whose INVITE reached the far end, in order, once each
    // (retransmissions aside).
    std::vector<std::string> invited() const
    {
        std::vector<std::string> numbers;
        for (const auto& invite : received_requests(far->messages(), "INVITE")) {
            const std::string line = invite.start_line();
            const auto begin = line.find("sip:") + 4;
            const std::string number = line.substr(begin, line.find('@') - begin);
            if (std::find(numbers.begin(), numbers.end(), number) == numbers.end())
                numbers.push_back(number);
        }
        return numbers;
    }

    // Waits, at most 5 s, until `count` numbers were invited.
    std::vector<std::string> invited_at_least(size_t count) const
    {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        auto numbers = invited();
        while (numbers.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            numbers = invited();
        }
        return numbers;
    }

    TempWorkDir dir;
    std::unique_ptr<voip::Endpoint> ep;
    voip::Account account;
    std::unique_ptr<SippPeer> far;
};

struct PaceCase {
    const char* name;
    unsigned interval_ms;
    unsigned max_pending;
    bool end_of_first_lets_second_go;
};

class PacedInvites : public CallBurstTest, public testing::WithParamInterface<PaceCase> {};

// Three calls at once: the first INVITE leaves, the others wait their turn
// and show CALLING, and makeCall did not wait for them (with the long
// interval it would have timed out). With no room for a second INVITE
// without a response, the end of the first lets the second go; with the
// long interval it keeps waiting. A call hung up while it waits never leaves.
TEST_P(PacedInvites, SecondInviteWaitsItsTurn)
{
    voip::EpConfig config;
    config.uaConfig.inviteIntervalMsec = GetParam().interval_ms;
    config.uaConfig.maxPendingInvites = GetParam().max_pending;
    start(config, 2);
    auto first = place("0300000001");
    auto second = place("0300000002");
    auto third = place("0300000003");
    ASSERT_EQ(invited_at_least(1), std::vector<std::string>{"0300000001"}) << far->report();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(invited(), std::vector<std::string>{"0300000001"}) << far->report();
    EXPECT_EQ(second->getInfo().state, voip::PJSIP_INV_STATE_CALLING);
    EXPECT_FALSE(second->getInfo().localMediaAddress.empty());

    third->hangup(voip::CallOpParam(true));
    const auto cancelled = third->getInfo();
    EXPECT_EQ(cancelled.state, voip::PJSIP_INV_STATE_DISCONNECTED);
    EXPECT_EQ(cancelled.lastStatusCode, 487);
    EXPECT_TRUE(cancelled.hungUpByUs);

    first->hangup(voip::CallOpParam(true));
    if (GetParam().end_of_first_lets_second_go) {
        EXPECT_EQ(invited_at_least(2), (std::vector<std::string>{"0300000001", "0300000002"})) << far->report();
    } else {
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(invited(), std::vector<std::string>{"0300000001"}) << far->report();
    }
    second->hangup(voip::CallOpParam(true));
    EXPECT_EQ(second->getInfo().lastStatusCode, 487);
    std::this_thread::sleep_for(200ms);
    const auto numbers = invited();
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), "0300000003"), 0) << far->report();
}

INSTANTIATE_TEST_SUITE_P(Voip, PacedInvites,
                         testing::Values(PaceCase{"one_waiting", 0, 1, true},
                                         PaceCase{"long_interval", 10000, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

#ifndef _WIN32
// The inode of the UDP socket bound to ip:port, from /proc/net/udp.
std::string udp_inode(const std::string& address)
{
    const auto colon = address.rfind(':');
    in_addr ip{};
    inet_pton(AF_INET, address.substr(0, colon).c_str(), &ip);
    char local[32];
    std::snprintf(local, sizeof(local), "%08X:%04X", ip.s_addr, std::stoi(address.substr(colon + 1)));
    for (const UdpSocketEntry& entry : udp_sockets())
        if (entry.local == local)
            return entry.inode;
    return {};
}

// This process's descriptor of the socket with that inode, or -1.
int socket_with_inode(const std::string& inode)
{
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(entry.path(), ec).string() == "socket:[" + inode + "]")
            return std::stoi(entry.path().filename().string());
    }
    return -1;
}

long read_number(const char* path)
{
    std::ifstream in(path);
    long value = 0;
    in >> value;
    return value;
}
#endif

// The SIP socket is libre's; the layer still gets it 2 MB of receive
// buffer, or as much as the system allows.
TEST_F(CallBurstTest, SipSocketGetsALargeReceiveBuffer)
{
    start(voip::EpConfig{}, 1);
    auto call = place("0300000001");   // binds the transport
#ifdef _WIN32
    // No descriptor table to look in: the layer's own search finds it.
    const std::string address = ep->sipAddress();
    const auto colon = address.rfind(':');
    const int fd = voip::detail::find_udp_socket(address.substr(0, colon),
                                                 static_cast<uint16_t>(std::stoi(address.substr(colon + 1))));
    ASSERT_GE(fd, 0) << address;
    int size = 0;
    int len = sizeof(size);
    ASSERT_EQ(getsockopt(static_cast<SOCKET>(fd), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&size), &len), 0);
    EXPECT_GE(size, voip::detail::kSipReceiveBufferBytes);
#else
    const std::string inode = udp_inode(ep->sipAddress());
    ASSERT_FALSE(inode.empty()) << ep->sipAddress();
    const int fd = socket_with_inode(inode);
    ASSERT_GE(fd, 0);
    int size = 0;
    socklen_t len = sizeof(size);
    ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &len), 0);
    // Linux caps the request at rmem_max and reports twice what it grants.
    const long allowed = std::min(2L * 1024 * 1024, read_number("/proc/sys/net/core/rmem_max"));
    EXPECT_EQ(size, 2 * allowed);
#endif
    call->hangup(voip::CallOpParam(true));
}

uint16_t media_port(const voip::Call& call)
{
    const std::string address = call.getInfo().localMediaAddress;
    return static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
}

// A socket on 127.0.0.1:port, or -1 when the port is taken.
int hold_port(uint16_t port)
{
#ifdef _WIN32
    wine_host::start_winsock();   // before any endpoint has started it
#endif
    int fd = voip::detail::open_udp_socket();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        voip::detail::close_socket(fd);
        return -1;
    }
    return fd;
}

// Three even ports, the middle one taken by someone else: calls take the
// free ones, drawn at random, and skip the taken one; a port freed by an
// ended call can be taken again; with every port busy makeCall fails.
TEST_F(CallBurstTest, RtpPortSearchSkipsTakenPortsAndFailsWhenAllAreBusy)
{
    // Three free even ports in a row, away from the 4000 on that other
    // tests use; the test holds the middle one.
    uint16_t first = 0;
    int held = -1;
    for (int p = 20000 + getpid() % 4000 * 2; p < 60000; p += 6) {
        const int low = hold_port(static_cast<uint16_t>(p));
        const int high = hold_port(static_cast<uint16_t>(p + 4));
        const int middle = hold_port(static_cast<uint16_t>(p + 2));
        for (int fd : {low, high})
            if (fd >= 0)
                voip::detail::close_socket(fd);
        if (low >= 0 && high >= 0 && middle >= 0) {
            first = static_cast<uint16_t>(p);
            held = middle;
            break;
        }
        if (middle >= 0)
            voip::detail::close_socket(middle);
    }
    ASSERT_NE(first, 0);
    voip::EpConfig config;
    config.medConfig.rtpStartPort = first;
    config.medConfig.rtpPortRange = 4;
    start(config, 3);

    auto a = place("0300000001");
    auto b = place("0300000002");
    const std::set<int> both = {media_port(*a), media_port(*b)};
    EXPECT_EQ(both, (std::set<int>{first, first + 4})) << "the taken one is skipped";
    const int freed = media_port(*a);
    a->hangup(voip::CallOpParam(true));
    auto c = place("0300000003");
    EXPECT_EQ(media_port(*c), freed) << "the freed port is the one left";
    voip::Call d(account);
    EXPECT_THROW(d.makeCall(far->uri("0300000004"), voip::CallOpParam(true)), voip::Error);
    b->hangup(voip::CallOpParam(true));
    c->hangup(voip::CallOpParam(true));
    voip::detail::close_socket(held);
}

} // namespace
