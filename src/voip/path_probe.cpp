/*
 * Finds out early that a SIP server cannot be reached, by sending tiny UDP packets and collecting
 * the ICMP errors they provoke. open() connects the socket, registers it with the loop and sends
 * the first packet; again() repeats it on a timer and readable() picks up errors between sends.
 * Both report through refuse(). The loop holds raw pointers to the probe, so the destructor
 * unregisters timer and socket while the loop still exists.
 */
#include "voip/path_probe.h"

#include "voip/sip_uri.h"
#include "voip/socket_api.h"

#include <re.h>

#include <cerrno>

namespace voip::detail {

namespace {

constexpr char kProbe[] = "\r\n\r\n";
// Sent at once and again after these many ms while nothing answers.
constexpr int kProbeRepeats = 3;
constexpr uint64_t kProbeIntervalMs = 1000;

} // namespace

struct PathProbe::Timer {
    struct tmr tmr {};
};

bool PathProbe::refusal(int err)
{
#ifdef EHOSTDOWN
    if (err == EHOSTDOWN)
        return true;
#endif
    // Other errors, such as EAGAIN from an empty socket, say nothing about the path.
    return err == ECONNREFUSED || err == EHOSTUNREACH || err == ENETUNREACH;
}

std::unique_ptr<PathProbe> PathProbe::open(const std::string& uri, Refused refused)
{
    SipUriParts target;
    struct sa dst;
    if (!parse_sip_uri(uri, target) || sa_set_str(&dst, target.host.c_str(), target.port ? target.port : 5060))
        return nullptr;
    const int fd = open_udp_socket(sa_af(&dst));
    if (fd < 0)
        return nullptr;
    // Connecting a UDP socket sends nothing; it fixes the peer, and the kernel then reports ICMP
    // errors from that path on this socket.
    if (!set_nonblocking(fd) || ::connect(fd, &dst.u.sa, dst.len) != 0) {
        close_socket(fd);
        return nullptr;
    }
    std::unique_ptr<PathProbe> probe(new PathProbe(fd, std::move(refused)));
    if (fd_listen(fd, FD_READ | FD_EXCEPT, &PathProbe::readable, probe.get()))
        return nullptr;     // the destructor closes the socket
    // A refusal on this first send calls the handler before open() has returned the probe.
    again(probe.get());
    return probe;
}

PathProbe::PathProbe(int fd, Refused refused)
    : fd_(fd), refused_(std::move(refused)), timer_(std::make_unique<Timer>())
{
    tmr_init(&timer_->tmr);
}

PathProbe::~PathProbe()
{
    if (!loop_gone_) {
        tmr_cancel(&timer_->tmr);
        fd_close(fd_);
    }
    close_socket(fd_);
}

void PathProbe::refuse(int err)
{
    // Held here: the handler may destroy this probe.
    Refused refused = std::move(refused_);
    if (refused)
        refused(err);
}

void PathProbe::again(void* arg)
{
    auto* self = static_cast<PathProbe*>(arg);
    int err = pending_socket_error(self->fd_);
    if (!err && ::send(self->fd_, kProbe, sizeof kProbe - 1, kNoSignal) < 0)
        err = socket_errno();
    if (refusal(err)) {
        // The handler may have destroyed the probe, so nothing may touch `self` after this.
        self->refuse(err);
        return;
    }
    // Sends fall at 0, 1000 and 2000 ms; the third brings the count to 3 and no timer follows. A
    // send that fails for another reason counts too.
    if (++self->sent_ < kProbeRepeats)
        tmr_start(&self->timer_->tmr, kProbeIntervalMs, &PathProbe::again, self);
}

void PathProbe::readable(int, void* arg)
{
    auto* self = static_cast<PathProbe*>(arg);
    char buffer[64];
    // What arrives is thrown away; the read is there to empty the socket and to fetch its error.
    if (::recv(self->fd_, buffer, sizeof buffer, kDontWait) < 0) {
        int err = socket_errno();
        if (!refusal(err))
            err = pending_socket_error(self->fd_);
        if (refusal(err))
            self->refuse(err);
    }
}

} // namespace voip::detail
