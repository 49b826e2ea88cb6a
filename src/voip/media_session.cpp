/*
 * Carries the audio of calls as RTP: it builds the SDP offer, reads the answer, and gives each
 * call one socket for both directions. Datagrams pass from drain() through datagram() to the RTP
 * receiver, whose samples come back through deliver() into the pre-roll or the recorders. Players
 * are mixed, encoded and sent by send_frame(). A single timer in the clock ticks the sessions that
 * joined it. None of this state is locked, so the calls belong on one thread, and the clock must
 * outlive sessions that are not yet closed.
 */
#include "voip/media_session.h"

#include "voip/error.h"
#include "voip/rtp_port_range.h"
#include "voip/rtp_receiver.h"

#include <re.h>
#include <rem.h>

#include "voip/socket_api.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <vector>

namespace voip::detail {

namespace {

constexpr int kPcmu = 0;
constexpr int kPcma = 8;
constexpr int kTelephoneEvent = 101;
// Must agree with kPacketUs and with the ptime in the offer: 160 samples at 8000 a second last 20
// ms.
constexpr size_t kFrame8k = 160;            // 20 ms at 8 kHz
constexpr size_t kPreRoll = 8000;           // audio kept for a recorder that attaches late: 1 s
constexpr int64_t kPacketUs = 20000;
constexpr int64_t kMaxBehind = 10;          // packets; beyond it the pacing restarts
// Received audio is read every third tick (60 ms): a read then finds about
// three packets, which saves two of every three system calls and, while
// no player sends, two of every three wake-ups; recording does not care
// for 60 ms of delay.
constexpr int64_t kDrainEvery = 3;
constexpr size_t kBatch = 16;               // datagrams read per system call
constexpr size_t kDatagram = 2048;

// Monotonic, so a change of the wall clock does not disturb the pacing.
int64_t now_us()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The parser splits lines at the line feed alone, so this also removes the carriage return that is
// left.
std::string trim(std::string_view text)
{
    size_t a = 0, b = text.size();
    while (a < b && (text[a] == ' ' || text[a] == '\t' || text[a] == '\r'))
        ++a;
    while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t' || text[b - 1] == '\r'))
        --b;
    return std::string(text.substr(a, b - a));
}

// Runs of blanks count as one separator, and blank text gives an empty list, so callers check the
// size before they index.
std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

} // namespace

// Payload types 0 and 8 offered here are the two that parse_sdp_answer() accepts and send_frame()
// encodes; another codec needs a change in all three.
std::string make_sdp_offer(const std::string& ip, uint16_t port, uint64_t session_id)
{
    std::ostringstream out;
    out << "v=0\r\n"
        << "o=- " << session_id << " " << session_id << " IN IP4 " << ip << "\r\n"
        << "s=Brenvik\r\n"
        << "c=IN IP4 " << ip << "\r\n"
        << "t=0 0\r\n"
        << "m=audio " << port << " RTP/AVP 0 8 " << kTelephoneEvent << "\r\n"
        << "a=rtpmap:0 PCMU/8000\r\n"
        << "a=rtpmap:8 PCMA/8000\r\n"
        << "a=rtpmap:" << kTelephoneEvent << " telephone-event/8000\r\n"
        << "a=fmtp:" << kTelephoneEvent << " 0-16\r\n"
        << "a=ptime:20\r\n"
        << "a=sendrecv\r\n";
    return out.str();
}

// Collects ports, formats and addresses in one pass and judges them afterwards, because rtpmap
// lines come after the m= line they explain. `remote` is written only on success, `why` only on
// failure.
bool parse_sdp_answer(std::string_view sdp, RemoteMedia& remote, std::string& why)
{
    std::string session_ip, media_ip;
    bool in_audio = false, seen_audio = false;
    uint16_t port = 0;
    std::vector<int> formats;
    std::vector<std::pair<int, std::string>> rtpmaps;

    size_t start = 0;
    while (start < sdp.size()) {
        size_t end = sdp.find('\n', start);
        if (end == std::string_view::npos)
            end = sdp.size();
        std::string line = trim(sdp.substr(start, end - start));
        start = end + 1;
        if (line.size() < 2 || line[1] != '=')
            continue;
        const char kind = line[0];
        const std::string value = line.substr(2);
        if (kind == 'm') {
            // Only the first audio stream counts; leaving its section keeps the attributes of
            // later streams out of it.
            if (seen_audio) {
                in_audio = false;
                continue;
            }
            auto w = words(value);
            in_audio = w.size() >= 4 && w[0] == "audio" && w[2].rfind("RTP/AVP", 0) == 0;
            if (!in_audio)
                continue;
            seen_audio = true;
            try {
                unsigned long p = std::stoul(w[1]);
                // A port out of range becomes 0 (70000, for example), which is refused below like
                // a declined stream.
                port = p <= 65535 ? static_cast<uint16_t>(p) : 0;
                for (size_t i = 3; i < w.size(); ++i)
                    formats.push_back(std::stoi(w[i]));
            } catch (const std::exception&) {
                // A port or format that is not a number refuses the whole stream the same way.
                port = 0;
            }
        } else if (kind == 'c') {
            auto w = words(value);
            if (w.size() < 3 || w[0] != "IN" || w[1] != "IP4")
                continue;
            // Cuts a "/ttl" suffix; without a slash, find() gives npos and the whole word stays.
            std::string ip = w[2].substr(0, w[2].find('/'));
            if (in_audio)
                media_ip = ip;
            else if (!seen_audio)
                session_ip = ip;
        } else if (kind == 'a' && in_audio && value.rfind("rtpmap:", 0) == 0) {
            auto w = words(value.substr(7));
            if (w.size() >= 2) {
                try {
                    rtpmaps.emplace_back(std::stoi(w[0]), w[1]);
                } catch (const std::exception&) {
                }
            }
        }
    }
    if (!seen_audio) {
        why = "no audio stream in the SDP";
        return false;
    }
    if (port == 0) {
        why = "audio stream refused (port 0)";
        return false;
    }
    // An address inside the audio section wins over one given before it.
    const std::string ip = media_ip.empty() ? session_ip : media_ip;
    struct sa probe;
    if (ip.empty() || sa_set_str(&probe, ip.c_str(), port) != 0) {
        why = "no usable IPv4 connection address";
        return false;
    }
    // The order of the formats in the answer decides: "8 0" selects PCMA, "0 8" PCMU. Both numbers
    // are statically assigned, so a missing rtpmap is fine, but one that names another encoding
    // rules the format out.
    for (int pt : formats) {
        std::string name;
        for (auto& [mapped, encoding] : rtpmaps)
            if (mapped == pt)
                name = encoding;
        std::transform(name.begin(), name.end(), name.begin(), ::toupper);
        if (pt == kPcmu && (name.empty() || name == "PCMU/8000") ) {
            remote = {ip, port, kPcmu, "PCMU"};
            return true;
        }
        if (pt == kPcma && (name.empty() || name == "PCMA/8000")) {
            remote = {ip, port, kPcma, "PCMA"};
            return true;
        }
    }
    why = "the far end takes neither PCMU nor PCMA";
    return false;
}

// The two directions share the remote address and the receiver's payload type. Either can come
// from the SDP answer or from received audio, and until both are known sending only keeps time.
struct MediaSession::Impl {
    int fd = -1;
    uint16_t port = 0;
    MediaClock* clock = nullptr;
    MediaSession* owner = nullptr;
    sockaddr_in remote{};
    bool remote_known = false;
    std::string codec;
    bool closed = false;
    std::function<void(const std::string&)> codec_learnt;

    // receive
    std::unique_ptr<RtpReceiver> rx;
    std::vector<std::shared_ptr<RecorderPort>> sinks;
    // Stays true once a recorder has attached, so the pre-roll is handed over once and not
    // collected again.
    bool had_sink = false;
    std::vector<int16_t> preroll;

    // send
    std::vector<std::shared_ptr<PlayerPort>> sources;
    bool sending = false;
    int64_t tx_start = 0;
    // Packets counted since tx_start; the two together tell how many are due.
    int64_t tx_sent = 0;
    bool tx_marker = true;
    uint16_t tx_seq = 0;
    uint32_t tx_ts = 0;
    uint32_t tx_ssrc = 0;

    ~Impl() { close_socket(); }

    // Leaves the clock before the descriptor goes, so no further tick reaches the session.
    // Resetting both fields makes a second call, such as the destructor's after close(), do
    // nothing.
    void close_socket()
    {
        if (clock && owner)
            clock->remove(owner);
        clock = nullptr;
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
            // The kernel overwrites the name length and flags of each header, so all are filled in
            // again for every batch.
            for (size_t i = 0; i < kBatch; ++i) {
                iov[i] = {bufs[i].data(), bufs[i].size()};
                msgs[i].msg_hdr = {};
                msgs[i].msg_hdr.msg_name = &from[i];
                msgs[i].msg_hdr.msg_namelen = sizeof(from[i]);
                msgs[i].msg_hdr.msg_iov = &iov[i];
                msgs[i].msg_hdr.msg_iovlen = 1;
            }
            int got = ::recvmmsg(fd, msgs.data(), kBatch, MSG_DONTWAIT, nullptr);
            if (got <= 0)
                return;
            // The codec handler called from datagram() may close the session; the rest of the
            // batch is then skipped.
            for (int i = 0; i < got && fd >= 0; ++i)
                datagram(from[static_cast<size_t>(i)], bufs[static_cast<size_t>(i)].data(), msgs[static_cast<size_t>(i)].msg_len);
            // A batch that is not full means the socket was empty, which saves one more system
            // call.
            if (static_cast<size_t>(got) < kBatch)
                return;
        }
#else
        for (;;) {
            socklen_t len = sizeof(from[0]);
            const auto got = ::recvfrom(fd, reinterpret_cast<char*>(bufs[0].data()), static_cast<int>(bufs[0].size()),
                                        kDontWait, reinterpret_cast<sockaddr*>(&from[0]), &len);
            if (got < 0)
                return;
            datagram(from[0], bufs[0].data(), static_cast<size_t>(got));
        }
#endif
    }

    // Only a datagram the receiver accepts may move the remote address; a dropped one changes
    // nothing.
    void datagram(const sockaddr_in& src, const uint8_t* p, size_t len)
    {
        if (closed)
            return;
        const auto intake = rx->datagram(p, len);
        if (intake == RtpReceiver::Intake::dropped)
            return;
        // Symmetric RTP: answer to where the far end's audio comes from.
        remote = src;
        remote_known = true;
        if (intake == RtpReceiver::Intake::codec_learnt) {
            codec = rx->payload_type() == kPcmu ? "PCMU" : "PCMA";
            if (codec_learnt)
                codec_learnt(codec);
        }
    }

    // Before the first recorder attaches, audio goes into the pre-roll; afterwards it goes to the
    // current recorders, and is lost while there are none.
    void deliver(const int16_t* samples, size_t count)
    {
        if (!had_sink) {
            preroll.insert(preroll.end(), samples, samples + count);
            // Keeps the newest second: 7950 samples plus 160 make 8110, so the oldest 110 go.
            if (preroll.size() > kPreRoll)
                preroll.erase(preroll.begin(), preroll.begin() + static_cast<long>(preroll.size() - kPreRoll));
            return;
        }
        for (auto& sink : sinks)
            sink->write(samples, count);
    }

    // --- sending ---

    void start_sending(int64_t now)
    {
        // A player added while another runs joins the mix at the current pace.
        if (sending)
            return;
        sending = true;
        // Sequence number and timestamp are not reset, so a later player continues the same RTP
        // stream; the marker bit flags its first packet.
        tx_start = now;
        tx_sent = 0;
        tx_marker = true;
        send_due(now);
    }

    void send_due(int64_t now)
    {
        if (!sending)
            return;
        // The first packet is due at once, hence the + 1. At 45 ms after the start, 45000 / 20000
        // + 1 = 3 packets are due in all, and the loop below sends those not yet sent.
        int64_t due = (now - tx_start) / kPacketUs + 1;
        if (due - tx_sent > kMaxBehind) {
            // The loop stalled: drop the backlog rather than burst it.
            tx_start = now - (tx_sent - 1) * kPacketUs;
            due = tx_sent + 1;
        }
        while (tx_sent < due) {
            // No source had samples left: sending stops here, and tick() then reports false, which
            // lets the clock return to its slower rhythm.
            if (!send_frame()) {
                sources.clear();
                sending = false;
                return;
            }
            ++tx_sent;
        }
    }

    // One 20 ms packet from the sources; false when every source has finished.
    bool send_frame()
    {
        std::array<int16_t, kFrame8k> mix{};
        std::array<int16_t, kFrame8k> part{};
        bool any = false;
        for (auto it = sources.begin(); it != sources.end();) {
            size_t got = (*it)->read(part.data(), part.size());
            if (got == 0) {
                // A source that returns nothing, finished or stopped, is released here.
                it = sources.erase(it);
                continue;
            }
            // The sum is computed as int and then clamped, so 30000 + 10000 gives 32767 instead of
            // wrapping. A short last read leaves the rest of the frame silent.
            for (size_t i = 0; i < got; ++i)
                mix[i] = static_cast<int16_t>(std::clamp(mix[i] + part[i], -32768, 32767));
            any = true;
            ++it;
        }
        if (!any)
            return false;
        // The sources have been read by now, so an announcement moves on in real time and ends
        // even when no packet can leave.
        const int pt = rx->payload_type();
        if (!remote_known || pt < 0 || fd < 0)
            return true;    // nowhere to send yet; keep the pace
        std::array<uint8_t, 12 + kFrame8k> packet;
        // The fixed 12-byte RTP header: version 2 without padding, extension or CSRC list, then
        // marker and payload type, with the numbers in network byte order.
        packet[0] = 0x80;
        packet[1] = static_cast<uint8_t>((tx_marker ? 0x80 : 0) | pt);
        packet[2] = static_cast<uint8_t>(tx_seq >> 8);
        packet[3] = static_cast<uint8_t>(tx_seq);
        for (int i = 0; i < 4; ++i) {
            packet[4 + i] = static_cast<uint8_t>(tx_ts >> (24 - 8 * i));
            packet[8 + i] = static_cast<uint8_t>(tx_ssrc >> (24 - 8 * i));
        }
        uint8_t* payload = packet.data() + 12;
        if (pt == kPcmu)
            for (size_t i = 0; i < kFrame8k; ++i)
                payload[i] = g711_pcm2ulaw(mix[i]);
        else
            for (size_t i = 0; i < kFrame8k; ++i)
                payload[i] = g711_pcm2alaw(mix[i]);
        ::sendto(fd, reinterpret_cast<const char*>(packet.data()), static_cast<int>(packet.size()), kDontWait,
                 reinterpret_cast<const sockaddr*>(&remote), sizeof(remote));
        tx_marker = false;
        ++tx_seq;
        // The RTP clock of G.711 runs at 8000 Hz, so the timestamp counts samples, 160 a packet.
        tx_ts += kFrame8k;
        return true;
    }
};

// Slots are counted from `start`; one timer is armed for one slot at a time, and it runs only
// while there are sessions.
struct MediaClock::Impl {
    std::vector<MediaSession*> sessions;
    struct tmr timer{};
    int64_t start = 0;      // slot n falls on start + n * 20 ms
    int64_t slot = 0;       // the slot the timer is set for

    static void handler(void* arg) { static_cast<Impl*>(arg)->tick(); }

    // Slots divisible by three read the sockets. After slot 3 comes slot 4 while a player sends,
    // else slot 6, and from slot 4 without a player it is also slot 6.
    void tick()
    {
        const int64_t now = now_us();
        const bool drain = slot % kDrainEvery == 0;
        bool sending = false;
        // Copy: a tick may end a session.
        auto current = sessions;
        // A session that ended during this loop may already be destroyed, so its pointer is looked
        // up in the live list before it is used.
        for (MediaSession* session : current)
            if (std::find(sessions.begin(), sessions.end(), session) != sessions.end())
                sending |= session->tick(now, drain);
        // Arming the timer again here would keep it ticking for no one; add() starts it afresh.
        if (sessions.empty())
            return;
        // Every slot while a player sends, else only the slots that read.
        int64_t next = sending ? slot + 1 : (slot / kDrainEvery + 1) * kDrainEvery;
        if (start + next * kPacketUs < now) {
            // Far behind (a stalled loop): start counting afresh.
            start = now;
            next = 1;
        }
        schedule(next);
    }

    // Paced against the start, not chained, so the period does not drift.
    void schedule(int64_t next)
    {
        slot = next;
        // Rounded up to whole milliseconds so the timer does not fire before its slot: 19200 us
        // becomes 20 ms. The minimum of 1 matters for a slot already past, whose negative wait
        // would turn into a huge unsigned delay.
        const int64_t wait_us = start + slot * kPacketUs - now_us();
        tmr_start(&timer, static_cast<uint64_t>(std::max<int64_t>(1, (wait_us + 999) / 1000)), handler, this);
    }

    void wake()
    {
        if (sessions.empty())
            return;
        // Only ever brings the timer forward. If it is set for slot 6 and 70 ms have passed since
        // the start, the next slot is 70000 / 20000 + 1 = 4, so it is set again for 4.
        const int64_t next = (now_us() - start) / kPacketUs + 1;
        if (!tmr_isrunning(&timer) || next < slot)
            schedule(next);
    }
};

MediaClock::MediaClock() : impl_(std::make_unique<Impl>())
{
    tmr_init(&impl_->timer);
}

MediaClock::~MediaClock()
{
    tmr_cancel(&impl_->timer);
}

void MediaClock::add(MediaSession* session)
{
    impl_->sessions.push_back(session);
    // The first session sets the origin of the slots; later ones join the running count.
    if (!tmr_isrunning(&impl_->timer)) {
        impl_->start = now_us();
        impl_->schedule(kDrainEvery);
    }
}

void MediaClock::wake()
{
    impl_->wake();
}

void MediaClock::remove(MediaSession* session)
{
    std::erase(impl_->sessions, session);
    if (impl_->sessions.empty())
        tmr_cancel(&impl_->timer);
}

MediaSession::MediaSession(const std::string& local_ip, RtpPortRange& ports, MediaClock& clock)
    : impl_(std::make_unique<Impl>())
{
    // Opened before joining the clock: if this throws, no pointer to the unfinished session stays
    // behind there.
    impl_->fd = ports.open(local_ip, impl_->port);
    // The callback may hold the bare pointer because the receiver is itself a member of Impl. It
    // cannot capture `this->impl_` by value, which is a unique_ptr.
    Impl* impl = impl_.get();
    impl_->rx =
        std::make_unique<RtpReceiver>([impl](const int16_t* samples, size_t count) { impl->deliver(samples, count); });
    impl_->tx_ts = rand_u32();
    impl_->tx_ssrc = rand_u32();
    impl_->tx_seq = rand_u16();
    impl_->clock = &clock;
    impl_->owner = this;
    clock.add(this);
}

// Destroying Impl leaves the clock and closes the socket, but hands nothing to the recorders;
// close() must come first for the last audio to reach them.
MediaSession::~MediaSession() = default;

uint16_t MediaSession::local_port() const
{
    return impl_->port;
}

// An address already learnt from received audio is kept, as it is where the far end really sends
// from; payload type and codec are taken from the answer either way. An address that does not
// parse changes nothing.
void MediaSession::set_remote(const RemoteMedia& remote)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(remote.port);
    if (inet_pton(AF_INET, remote.ip.c_str(), &addr.sin_addr) != 1)
        return;
    if (!impl_->remote_known)
        impl_->remote = addr;
    impl_->remote_known = true;
    impl_->rx->set_payload_type(remote.pt);
    impl_->codec = remote.codec;
}

void MediaSession::on_codec(std::function<void(const std::string&)> handler)
{
    impl_->codec_learnt = std::move(handler);
}

// True once both a codec and an address are known, the conditions send_frame() needs from the far
// end.
bool MediaSession::active() const
{
    return impl_->rx->payload_type() >= 0 && impl_->remote_known;
}

std::string MediaSession::codec() const
{
    return impl_->codec;
}

void MediaSession::add_sink(std::shared_ptr<RecorderPort> sink)
{
    // Whatever already waits on the socket belongs before the pre-roll ends.
    impl_->drain();
    if (std::find(impl_->sinks.begin(), impl_->sinks.end(), sink) != impl_->sinks.end())
        return;
    // The first recorder gets the pre-roll before it joins the list, so its file has the older
    // audio ahead of anything deliver() writes later.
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
    // Audio already waiting on the socket still belongs to the recorder that is leaving.
    impl_->drain();
    std::erase_if(impl_->sinks, [&](const auto& s) { return s.get() == sink; });
}

void MediaSession::add_source(std::shared_ptr<PlayerPort> source)
{
    if (impl_->closed)
        return;
    // Adding the same player twice must not mix it twice, as each read would take a frame from it.
    if (std::find(impl_->sources.begin(), impl_->sources.end(), source) == impl_->sources.end())
        impl_->sources.push_back(std::move(source));
    impl_->start_sending(now_us());
    // The first packet has just gone out; without this the next would wait for the slower reading
    // slot.
    if (impl_->clock)
        impl_->clock->wake();
}

void MediaSession::remove_source(const PlayerPort* source)
{
    // When the last player goes, sending stays on until the next send_due() finds nothing to mix.
    std::erase_if(impl_->sources, [&](const auto& s) { return s.get() == source; });
}

bool MediaSession::tick(int64_t now, bool drain)
{
    // Reading first lets an address or codec learnt now serve the packets sent in this same tick.
    if (drain)
        impl_->drain();
    impl_->send_due(now);
    return impl_->sending;
}

void MediaSession::close()
{
    if (impl_->closed)
        return;
    // The order matters: drain() and flush() still deliver through the recorders, so these are
    // released only afterwards, and once `closed` is set datagrams are ignored.
    impl_->drain();
    impl_->rx->flush();
    impl_->closed = true;
    impl_->sending = false;
    impl_->sources.clear();
    impl_->sinks.clear();
    impl_->close_socket();
}

} // namespace voip::detail
