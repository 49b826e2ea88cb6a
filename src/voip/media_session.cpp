/*
 * Moves one call's RTP audio between a UDP socket, its recorders and its players, driven by clock
 * ticks. On a draining tick the waiting datagrams pass the source filter, then the receiver, whose
 * samples come back through deliver() into the pre-roll or the sinks. Each tick also lets the
 * sender send what the players owe to the address the source filter holds. The session joins the
 * clock when built and leaves it when its socket closes. There is no lock, so calls must stay on
 * the SIP thread.
 */
#include "voip/media_session.h"

#include "voip/error.h"
#include "voip/rtp_port_range.h"
#include "voip/rtp_receiver.h"
#include "voip/rtp_sender.h"
#include "voip/rtp_source.h"

#include <re.h>

#include "voip/socket_api.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace voip::detail {

namespace {

constexpr int kPcmu = 0;
constexpr size_t kPreRoll = 8000;           // audio kept for a recorder that attaches late: 1 s
constexpr size_t kBatch = 16;               // datagrams read per system call
// A 20 ms G.711 packet is 12 + 160 = 172 bytes, so this leaves ample room; a longer datagram is
// cut off. A batch takes 16 * 2048 bytes = 32 KiB of stack.
constexpr size_t kDatagram = 2048;

} // namespace

struct MediaSession::Impl {
    int fd = -1;
    uint16_t port = 0;
    MediaClock* clock = nullptr;
    MediaSession* owner = nullptr;
    RtpSource source;
    std::string codec;
    bool closed = false;
    std::function<void(const std::string&)> codec_learnt;

    // receive
    std::unique_ptr<RtpReceiver> rx;
    std::vector<std::shared_ptr<RecorderPort>> sinks;
    // Stays true after the last sink is removed: the pre-roll serves only the first recorder, and
    // audio that arrives between two recorders is dropped.
    bool had_sink = false;
    std::vector<int16_t> preroll;

    RtpSender tx;

    ~Impl() { close_socket(); }

    // Reached from close() and again from the destructor, so the null clock and the fd of -1 make
    // a second call do nothing. A stale fd could by then belong to another socket.
    void close_socket()
    {
        if (clock && owner)
            clock->remove(owner);
        clock = nullptr;
        // Qualified because this member function hides the free function of the same name.
        if (fd >= 0)
            detail::close_socket(fd);
        fd = -1;
    }

    // Reads every datagram waiting on the socket.
    void drain()
    {
        if (fd < 0)
            return;
        std::array<std::array<uint8_t, kDatagram>, kBatch> bufs;
        std::array<sockaddr_in, kBatch> from{};
#ifdef __linux__
        std::array<mmsghdr, kBatch> msgs{};
        std::array<iovec, kBatch> iov{};
        for (;;) {
            for (size_t i = 0; i < kBatch; ++i) {
                iov[i] = {bufs[i].data(), bufs[i].size()};
                // Set up afresh for each batch, since recvmmsg overwrites the header's lengths and
                // flags.
                msgs[i].msg_hdr = {};
                msgs[i].msg_hdr.msg_name = &from[i];
                msgs[i].msg_hdr.msg_namelen = sizeof(from[i]);
                msgs[i].msg_hdr.msg_iov = &iov[i];
                msgs[i].msg_hdr.msg_iovlen = 1;
            }
            int got = ::recvmmsg(fd, msgs.data(), kBatch, MSG_DONTWAIT, nullptr);
            if (got <= 0)
                return;
            // fd is checked again for each datagram because the codec handler runs inside
            // datagram() and may close the session.
            for (int i = 0; i < got && fd >= 0; ++i)
                datagram(from[static_cast<size_t>(i)], bufs[static_cast<size_t>(i)].data(), msgs[static_cast<size_t>(i)].msg_len);
            // A short batch means the queue is empty, so the usual three packets cost one system
            // call. Exactly 16 need a second call to find out.
            if (static_cast<size_t>(got) < kBatch)
                return;
        }
#else
        for (;;) {
            socklen_t len = sizeof(from[0]);
            const auto got = ::recvfrom(fd, reinterpret_cast<char*>(bufs[0].data()), static_cast<int>(bufs[0].size()),
                                        kDontWait, reinterpret_cast<sockaddr*>(&from[0]), &len);
            // Only a negative result ends the loop: an empty datagram gives 0 and more may wait
            // behind it.
            if (got < 0)
                return;
            datagram(from[0], bufs[0].data(), static_cast<size_t>(got));
        }
#endif
    }

    void datagram(const sockaddr_in& src, const uint8_t* p, size_t len)
    {
        if (closed)
            return;
        // Before the receiver sees it: a stranger's packet must not move
        // the stream's order or codec either.
        if (!source.accept(src))
            return;
        const auto intake = rx->datagram(p, len);
        if (intake == RtpReceiver::Intake::dropped)
            return;
        if (intake == RtpReceiver::Intake::codec_learnt) {
            codec = rx->payload_type() == kPcmu ? "PCMU" : "PCMA";
            if (codec_learnt)
                codec_learnt(codec);
        }
    }

    // Called by the receiver with samples in playing order. Before the first sink they collect in
    // the pre-roll, trimmed from the front: 7920 held plus 160 new makes 8080, so the oldest 80
    // go.
    void deliver(const int16_t* samples, size_t count)
    {
        if (!had_sink) {
            preroll.insert(preroll.end(), samples, samples + count);
            if (preroll.size() > kPreRoll)
                preroll.erase(preroll.begin(), preroll.begin() + static_cast<long>(preroll.size() - kPreRoll));
            return;
        }
        for (auto& sink : sinks)
            sink->write(samples, count);
    }

    // Where our packets go, once the far end's address is known.
    RtpSender::Output output()
    {
        // The returned function keeps this pointer into `source`, so it is built anew for each use
        // rather than stored here. It is empty while no destination is known or once the socket is
        // closed.
        const sockaddr_in* to = source.destination();
        if (!to || fd < 0)
            return {};
        return [this, to](const uint8_t* packet, size_t size) {
            ::sendto(fd, reinterpret_cast<const char*>(packet), static_cast<int>(size), kDontWait,
                     reinterpret_cast<const sockaddr*>(to), sizeof(*to));
        };
    }
};

MediaSession::MediaSession(const std::string& local_ip, RtpPortRange& ports, MediaClock& clock)
    : impl_(std::make_unique<Impl>())
{
    impl_->fd = ports.open(local_ip, impl_->port);
    // The callback holds the heap-allocated Impl, which owns the receiver and so outlives it.
    Impl* impl = impl_.get();
    impl_->rx =
        std::make_unique<RtpReceiver>([impl](const int16_t* samples, size_t count) { impl->deliver(samples, count); });
    impl_->clock = &clock;
    impl_->owner = this;
    // Last, so that the clock sees only a session that is ready to tick; if opening the port
    // throws, nothing has been registered.
    clock.add(this);
}

MediaSession::~MediaSession() = default;

uint16_t MediaSession::local_port() const
{
    return impl_->port;
}

void MediaSession::set_remote(const RemoteMedia& remote)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(remote.port);
    // Takes a numeric IPv4 address only. Anything else leaves the previous address, payload type
    // and codec in force.
    if (inet_pton(AF_INET, remote.ip.c_str(), &addr.sin_addr) != 1)
        return;
    impl_->source.expect(addr);
    impl_->rx->set_payload_type(remote.pt);
    impl_->codec = remote.codec;
}

void MediaSession::on_codec(std::function<void(const std::string&)> handler)
{
    impl_->codec_learnt = std::move(handler);
}

bool MediaSession::active() const
{
    return impl_->rx->payload_type() >= 0 && impl_->source.destination();
}

std::string MediaSession::codec() const
{
    return impl_->codec;
}

void MediaSession::add_sink(std::shared_ptr<RecorderPort> sink)
{
    // Whatever already waits on the socket belongs before the pre-roll ends.
    impl_->drain();
    // Adding the same recorder twice would write each sample to it twice.
    if (std::find(impl_->sinks.begin(), impl_->sinks.end(), sink) != impl_->sinks.end())
        return;
    // The pre-roll is written before the sink joins the list, so the older audio comes first in
    // its file.
    if (!impl_->had_sink) {
        impl_->had_sink = true;
        if (!impl_->preroll.empty())
            sink->write(impl_->preroll.data(), impl_->preroll.size());
        impl_->preroll.clear();
        impl_->preroll.shrink_to_fit();
    }
    impl_->sinks.push_back(std::move(sink));
}

void MediaSession::remove_sink(const RecorderPort* sink)
{
    // Packets that arrived before the removal still belong to this recorder.
    impl_->drain();
    std::erase_if(impl_->sinks, [&](const auto& s) { return s.get() == sink; });
}

void MediaSession::add_source(std::shared_ptr<PlayerPort> source)
{
    if (impl_->closed)
        return;
    impl_->tx.add_source(std::move(source));
    impl_->tx.start(media_now_us(), impl_->rx->payload_type(), impl_->output());
    // Without a player the clock may tick only every 60 ms; this brings the next tick forward to
    // the next 20 ms slot.
    if (impl_->clock)
        impl_->clock->wake();
}

void MediaSession::remove_source(const PlayerPort* source)
{
    impl_->tx.remove_source(source);
}

bool MediaSession::tick(int64_t now, bool drain)
{
    // Reading comes first so that a payload type or address learnt from these packets already
    // serves this tick's sending.
    if (drain)
        impl_->drain();
    impl_->tx.send_due(now, impl_->rx->payload_type(), impl_->output());
    return impl_->tx.sending();
}

void MediaSession::close()
{
    if (impl_->closed)
        return;
    // The order matters: `closed` would make datagram() discard the last packets, and flush()
    // needs the sinks still attached to hand over what the receiver holds.
    impl_->drain();
    impl_->rx->flush();
    impl_->closed = true;
    impl_->tx.stop();
    impl_->sinks.clear();
    impl_->close_socket();
}

} // namespace voip::detail
