#pragma once

// The few socket calls the layer makes itself (route lookup, RTP sockets),
// the same on POSIX and on Winsock. Internal to the layer.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
// Empty macros from 16-bit Windows; code here names variables so.
#undef far
#undef near
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

namespace voip::detail {

#ifdef _WIN32
// Winsock handles fit in an int (libre keeps them so too).
inline int open_udp_socket(int family = AF_INET)
{
    const SOCKET s = ::socket(family, SOCK_DGRAM, 0);
    return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}
inline void close_socket(int fd)
{
    ::closesocket(static_cast<SOCKET>(fd));
}
inline bool set_nonblocking(int fd)
{
    u_long on = 1;
    return ::ioctlsocket(static_cast<SOCKET>(fd), FIONBIO, &on) == 0;
}
// A Winsock error as an errno value, for the codes the layer tells apart.
inline int errno_from_winsock(int code)
{
    switch (code) {
    case WSAEADDRINUSE: return EADDRINUSE;
    case WSAEACCES: return EACCES;
    case WSAEWOULDBLOCK: return EWOULDBLOCK;
    case WSAEMFILE: return EMFILE;
    case WSAENOBUFS: return ENOBUFS;
    // A UDP socket hears of an ICMP "port unreachable" as a reset.
    case WSAECONNRESET:
    case WSAECONNREFUSED: return ECONNREFUSED;
    case WSAEHOSTUNREACH:
    case WSAEHOSTDOWN: return EHOSTUNREACH;
    case WSAENETUNREACH:
    case WSAENETRESET: return ENETUNREACH;
    default: return EIO;
    }
}
inline int socket_errno()
{
    return errno_from_winsock(::WSAGetLastError());
}
// The error the socket holds (and clears), 0 when none. Wine keeps an ICMP
// error here and wakes select() for it, but recv() then only says "would
// block".
inline int pending_socket_error(int fd)
{
    int code = 0;
    int size = sizeof code;
    if (::getsockopt(static_cast<SOCKET>(fd), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &size) != 0)
        return 0;
    return code ? errno_from_winsock(code) : 0;
}
// Sockets are non-blocking already; Winsock has no per-call flag.
constexpr int kDontWait = 0;
// A send to a gone peer raises no signal on Windows.
constexpr int kNoSignal = 0;
// msvcrt's strerror knows no network errno values.
inline const char* socket_error_text(int err)
{
    switch (err) {
    case ECONNREFUSED: return "Connection refused";
    case EHOSTUNREACH: return "No route to host";
    case ENETUNREACH: return "Network is unreachable";
    default: return std::strerror(err);
    }
}
#else
inline int open_udp_socket(int family = AF_INET)
{
    return ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}
inline void close_socket(int fd)
{
    ::close(fd);
}
inline bool set_nonblocking(int fd)
{
    return ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0;
}
inline int socket_errno()
{
    return errno;
}
inline int pending_socket_error(int fd)
{
    int code = 0;
    socklen_t size = sizeof code;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &size) != 0)
        return 0;
    return code;
}
constexpr int kDontWait = MSG_DONTWAIT;
constexpr int kNoSignal = MSG_NOSIGNAL;
inline const char* socket_error_text(int err)
{
    return std::strerror(err);
}
#endif

} // namespace voip::detail
