/*
 * Finds, among the sockets the process already has open, the IPv4 UDP socket bound to a given
 * address and port, and raises its receive buffer. The lookup has one body that probes Winsock
 * handle values and one that walks the descriptors under /proc; both filter by socket type first
 * and compare the bound address last. The enlarging step starts from that lookup, so it has an
 * effect only once the socket is bound. Failures and shortfalls are told on standard error; the
 * caller gets no result.
 */
#include "voip/sip_receive_buffer.h"

#include "voip/socket_api.h"

#ifndef _WIN32
#include <dirent.h>
#include <sys/stat.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace voip::detail {

#ifdef _WIN32
namespace {
// Winsock keeps no list of a process's sockets; their handles are small
// multiples of 4, so they are tried in turn up to this value.
constexpr int kHandleSearchLimit = 1 << 16;
}

int find_udp_socket(const std::string& ip, uint16_t port)
{
    in_addr wanted{};
    if (inet_pton(AF_INET, ip.c_str(), &wanted) != 1)
        return -1;
    for (int handle = 4; handle <= kHandleSearchLimit; handle += 4) {
        const auto s = static_cast<SOCKET>(handle);
        int type = 0;
        int type_len = sizeof(type);
        // A number that is no socket makes getsockopt fail, so probing needs no other test of the
        // handle.
        if (::getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &type_len) != 0 || type != SOCK_DGRAM)
            continue;
        sockaddr_in local{};
        int len = sizeof(local);
        if (::getsockname(s, reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.sin_family == AF_INET &&
            local.sin_addr.s_addr == wanted.s_addr && ntohs(local.sin_port) == port)
            return handle;
    }
    return -1;
}
#else
int find_udp_socket(const std::string& ip, uint16_t port)
{
    in_addr wanted{};
    if (inet_pton(AF_INET, ip.c_str(), &wanted) != 1)
        return -1;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int found = -1;
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // "." and ".." leave end at the start of the name and drop out here. The directory
        // stream's own descriptor is listed as well and is passed over.
        if (end == entry->d_name || *end != '\0' || fd == ::dirfd(dir))
            continue;
        struct stat st {};
        if (::fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        int type = 0;
        socklen_t type_len = sizeof(type);
        if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &type, &type_len) != 0 || type != SOCK_DGRAM)
            continue;
        sockaddr_in local{};
        socklen_t len = sizeof(local);
        if (::getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &len) != 0 ||
            local.sin_family != AF_INET)
            continue;
        if (local.sin_addr.s_addr == wanted.s_addr && ntohs(local.sin_port) == port) {
            // Leaves the loop instead of returning, so that closedir still runs.
            found = static_cast<int>(fd);
            break;
        }
    }
    ::closedir(dir);
    return found;
}
#endif

void enlarge_sip_receive_buffer(const std::string& ip, uint16_t port)
{
    const int fd = find_udp_socket(ip, port);
    if (fd < 0) {
        std::fprintf(stderr, "[voip] the SIP socket on %s:%u was not found: its receive buffer stays as the system "
                             "made it, and a burst of call starts may lose responses\n", ip.c_str(), port);
        return;
    }
    const int asked = kSipReceiveBufferBytes;
    int granted = 0;
    socklen_t len = sizeof(granted);
    // The size is read back because setsockopt can succeed and still grant less than was asked.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&asked), sizeof(asked)) != 0 ||
        ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&granted), &len) != 0) {
        std::fprintf(stderr, "[voip] the SIP socket's receive buffer cannot be set: %s\n", std::strerror(socket_errno()));
        return;
    }
#ifdef __linux__
    // Linux caps the request at net.core.rmem_max and reports twice what it
    // granted (the other half is for its own bookkeeping).
    granted /= 2;
#endif
    // On Linux the halved figure is compared: a report of 425984 means 212992 granted, which is
    // below the 2097152 asked for.
    if (granted < asked)
        std::fprintf(stderr, "[voip] the SIP socket's receive buffer is %d bytes, less than the %d asked for "
                             "(the system's limit, net.core.rmem_max on Linux): a burst of call starts may lose "
                             "responses\n", granted, asked);
}

} // namespace voip::detail
