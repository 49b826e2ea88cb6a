/*
 * Looks up UDP ports and who holds them in the kernel's own tables. restartable_port draws odd
 * ports outside the ephemeral range and tests each by binding it for a moment; when the range is
 * too small or the tries run out, it falls back on any_free_port. udp_sockets parses /proc/net/udp
 * and socket_inodes reads a process's descriptor links, so an inode found in both ties a port to
 * its process.
 */
#include "udp_sockets.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

#ifndef _WIN32
namespace {

// One the system picks for port 0 on loopback, free a moment ago.
int any_free_port()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    int port = 0;
    // The zeroed port lets the kernel choose, and getsockname reads back its choice. If a step
    // fails, port stays 0.
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

} // namespace

// Free when chosen; the caller still copes with someone taking it.
int restartable_port()
{
    // These values stand when the range file cannot be opened, as extraction then leaves them
    // alone.
    int low = 32768, high = 60999;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    // Above the range when there is room enough, else below it, never
    // below 20000 (well-known and registered services sit there).
    int first = high + 1, last = 65535;
    // With 32768 to 60999 the span is 61000 to 65535, wide enough. With high at 65000 only 534
    // would remain, so it becomes 20000 to low - 1.
    if (last - first < 1000) {
        first = 20000;
        last = low - 1;
    }
    if (last - first < 100)
        return any_free_port();  // nothing outside the range
    static std::atomic<unsigned> counter{0};
    // Process id, call counter and clock together make parallel test processes and repeated calls
    // start from different draws.
    std::minstd_rand random(static_cast<unsigned>(::getpid()) * 7919u + counter++ * 104729u +
                            static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int tries = 0; tries < 200; ++tries) {
        int port = first + static_cast<int>(random() % static_cast<unsigned>(last - first + 1));
        // Forcing the port odd can pass the end: with last 40000, a draw of 40000 becomes 40001
        // and is drawn again.
        port |= 1;
        if (port > last)
            continue;
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool free = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        if (fd >= 0)
            ::close(fd);
        if (free)
            return port;
    }
    return any_free_port();
}

#else
// Wine: the Linux side's peers are not restarted from there.
int restartable_port()
{
    return 0;
}
#endif

std::vector<UdpSocketEntry> udp_sockets()
{
    std::vector<UdpSocketEntry> entries;
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);   // titles
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        const auto colon = local.find(':');
        if (colon == std::string::npos)
            continue;
        // The port is hexadecimal: "0100007F:1F90" gives 8080.
        entries.push_back({local, static_cast<int>(std::strtol(local.c_str() + colon + 1, nullptr, 16)), inode});
    }
    return entries;
}

std::set<std::string> socket_inodes(int pid)
{
    std::set<std::string> inodes;
    std::error_code ec;
    // With ec, a directory that cannot be opened gives an empty set instead of an exception.
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code link_ec;
        const std::string target = fs::read_symlink(entry.path(), link_ec).string();
        // "socket:[12345]" has 14 characters: skipping 8 and taking 14 - 9 = 5 leaves "12345".
        if (!link_ec && target.rfind("socket:[", 0) == 0)
            inodes.insert(target.substr(8, target.size() - 9));
    }
    return inodes;
}
