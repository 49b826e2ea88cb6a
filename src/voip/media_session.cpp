#include "voip/media_session.h"

#include "voip/error.h"

#include <re.h>
#include <rem.h>
#include <speex/speex_resampler.h>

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
constexpr size_t kFrame8k = 160;            // 20 ms at 8 kHz
constexpr size_t kMaxPayload = 1600;        // 200 ms of G.711
constexpr size_t kReorderDepth = 3;         // packets held while one is missing
constexpr uint32_t kMaxGapFill = 8000;      // fill lost audio up to 1 s
constexpr size_t kPreRoll = 16000;          // audio kept for a recorder that attaches late: 1 s
constexpr int64_t kPacketUs = 20000;
constexpr int64_t kMaxBehind = 10;          // packets; beyond it the pacing restarts

int64_t now_us()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string trim(std::string_view text)
{
    size_t a = 0, b = text.size();
    while (a < b && (text[a] == ' ' || text[a] == '\t' || text[a] == '\r'))
        ++a;
    while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t' || text[b - 1] == '\r'))
        --b;
    return std::string(text.substr(a, b - a));
}

std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

} // namespace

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
                port = p <= 65535 ? static_cast<uint16_t>(p) : 0;
                for (size_t i = 3; i < w.size(); ++i)
                    formats.push_back(std::stoi(w[i]));
            } catch (const std::exception&) {
                port = 0;
            }
        } else if (kind == 'c') {
            auto w = words(value);
            if (w.size() < 3 || w[0] != "IN" || w[1] != "IP4")
                continue;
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
    const std::string ip = media_ip.empty() ? session_ip : media_ip;
    struct sa probe;
    if (ip.empty() || sa_set_str(&probe, ip.c_str(), port) != 0) {
        why = "no usable IPv4 connection address";
        return false;
    }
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

struct MediaSession::Impl {
    struct Held {
        uint16_t seq;
        uint32_t ts;
        std::vector<int16_t> samples;
    };

    struct rtp_sock* rtp = nullptr;
    struct sa local{};
    struct sa remote{};
    bool remote_known = false;
    int pt = -1;
    std::string codec;
    bool closed = false;

    // receive
    SpeexResamplerState* up = nullptr;
    bool rx_started = false;
    uint32_t rx_ssrc = 0;
    uint16_t next_seq = 0;
    uint32_t next_ts = 0;
    std::vector<Held> held;
    std::vector<std::shared_ptr<RecorderPort>> sinks;
    bool had_sink = false;
    std::vector<int16_t> preroll;
    std::array<int16_t, kMaxPayload> pcm8{};
    std::array<int16_t, kMaxPayload * 2 + 64> pcm16{};

    // send
    std::vector<std::shared_ptr<PlayerPort>> sources;
    struct tmr tick{};
    struct mbuf* out = nullptr;
    int64_t tx_start = 0;
    int64_t tx_sent = 0;
    uint16_t tx_seq_marker = 1;
    uint32_t tx_ts = 0;

    ~Impl()
    {
        tmr_cancel(&tick);
        rtp = static_cast<struct rtp_sock*>(mem_deref(rtp));
        out = static_cast<struct mbuf*>(mem_deref(out));
        if (up)
            speex_resampler_destroy(up);
    }

    static void recv_handler(const struct sa* src, const struct rtp_header* hdr, struct mbuf* mb, void* arg)
    {
        static_cast<Impl*>(arg)->receive(src, hdr, mb);
    }

    void receive(const struct sa* src, const struct rtp_header* hdr, struct mbuf* mb)
    {
        if (closed)
            return;
        const int packet_pt = hdr->pt;
        if (pt < 0 && (packet_pt == kPcmu || packet_pt == kPcma)) {
            // Audio before any SDP told us the codec (a 200 without SDP).
            pt = packet_pt;
            codec = pt == kPcmu ? "PCMU" : "PCMA";
        }
        if (packet_pt != pt)
            return;     // telephone-event, comfort noise, strays
        const size_t n = std::min(mbuf_get_left(mb), kMaxPayload);
        if (n == 0)
            return;
        // Symmetric RTP: answer to where the far end's audio comes from.
        if (!remote_known || !sa_cmp(&remote, src, SA_ALL)) {
            remote = *src;
            remote_known = true;
        }
        const uint8_t* payload = mbuf_buf(mb);
        Held packet{hdr->seq, hdr->ts, std::vector<int16_t>(n)};
        if (pt == kPcmu)
            for (size_t i = 0; i < n; ++i)
                packet.samples[i] = g711_ulaw2pcm(payload[i]);
        else
            for (size_t i = 0; i < n; ++i)
                packet.samples[i] = g711_alaw2pcm(payload[i]);
        reorder(hdr->ssrc, std::move(packet));
    }

    // Puts packets in sequence order, holding a few while one is missing,
    // and fills what was lost with silence so the recording keeps time.
    void reorder(uint32_t ssrc, Held packet)
    {
        if (!rx_started || ssrc != rx_ssrc) {
            flush_held();
            rx_started = true;
            rx_ssrc = ssrc;
            next_seq = packet.seq;
            next_ts = packet.ts;
        }
        const int16_t ahead = static_cast<int16_t>(packet.seq - next_seq);
        if (ahead < 0)
            return;     // late or repeated
        if (ahead > 100) {
            // A jump this large is a new stream, not loss.
            flush_held();
            next_seq = packet.seq;
            next_ts = packet.ts;
        }
        auto at = std::find_if(held.begin(), held.end(), [&](const Held& h) {
            return static_cast<int16_t>(h.seq - packet.seq) >= 0;
        });
        if (at != held.end() && at->seq == packet.seq)
            return;
        held.insert(at, std::move(packet));
        while (!held.empty() && (held.front().seq == next_seq || held.size() > kReorderDepth)) {
            emit(held.front());
            held.erase(held.begin());
        }
    }

    void flush_held()
    {
        for (auto& h : held)
            emit(h);
        held.clear();
    }

    void emit(const Held& h)
    {
        const int32_t gap = static_cast<int32_t>(h.ts - next_ts);
        if (gap > 0 && static_cast<uint32_t>(gap) <= kMaxGapFill) {
            std::vector<int16_t> silence(static_cast<size_t>(gap), 0);
            deliver8k(silence.data(), silence.size());
        }
        deliver8k(h.samples.data(), h.samples.size());
        next_seq = static_cast<uint16_t>(h.seq + 1);
        next_ts = h.ts + static_cast<uint32_t>(h.samples.size());
    }

    void deliver8k(const int16_t* samples, size_t count)
    {
        while (count > 0) {
            spx_uint32_t in_len = static_cast<spx_uint32_t>(std::min(count, kMaxPayload));
            spx_uint32_t out_len = static_cast<spx_uint32_t>(pcm16.size());
            speex_resampler_process_int(up, 0, samples, &in_len, pcm16.data(), &out_len);
            deliver16k(pcm16.data(), out_len);
            if (in_len == 0)
                break;
            samples += in_len;
            count -= in_len;
        }
    }

    void deliver16k(const int16_t* samples, size_t count)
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

    // --- sending ---

    static void tick_handler(void* arg)
    {
        static_cast<Impl*>(arg)->send_due();
    }

    void start_sending()
    {
        if (tmr_isrunning(&tick))
            return;
        tx_start = now_us();
        tx_sent = 0;
        tx_seq_marker = 1;
        send_due();
    }

    void send_due()
    {
        const int64_t now = now_us();
        int64_t due = (now - tx_start) / kPacketUs + 1;
        if (due - tx_sent > kMaxBehind) {
            // The loop stalled: drop the backlog rather than burst it.
            tx_start = now - (tx_sent - 1) * kPacketUs;
            due = tx_sent + 1;
        }
        while (tx_sent < due) {
            if (!send_frame()) {
                sources.clear();
                return;
            }
            ++tx_sent;
        }
        const int64_t next = tx_start + tx_sent * kPacketUs;
        const int64_t wait_ms = std::max<int64_t>(1, (next - now_us() + 999) / 1000);
        tmr_start(&tick, static_cast<uint64_t>(wait_ms), tick_handler, this);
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
                it = sources.erase(it);
                continue;
            }
            for (size_t i = 0; i < got; ++i)
                mix[i] = static_cast<int16_t>(std::clamp(mix[i] + part[i], -32768, 32767));
            any = true;
            ++it;
        }
        if (!any)
            return false;
        if (!remote_known || pt < 0)
            return true;    // nowhere to send yet; keep the pace
        if (!out)
            out = mbuf_alloc(RTP_HEADER_SIZE + kFrame8k);
        if (!out)
            return true;
        mbuf_rewind(out);
        out->pos = RTP_HEADER_SIZE;
        out->end = RTP_HEADER_SIZE;
        uint8_t* payload = out->buf + RTP_HEADER_SIZE;
        if (pt == kPcmu)
            for (size_t i = 0; i < kFrame8k; ++i)
                payload[i] = g711_pcm2ulaw(mix[i]);
        else
            for (size_t i = 0; i < kFrame8k; ++i)
                payload[i] = g711_pcm2alaw(mix[i]);
        out->end = RTP_HEADER_SIZE + kFrame8k;
        out->pos = RTP_HEADER_SIZE;
        rtp_send(rtp, &remote, false, tx_seq_marker != 0, static_cast<uint8_t>(pt), tx_ts, out);
        tx_seq_marker = 0;
        tx_ts += kFrame8k;
        return true;
    }
};

MediaSession::MediaSession(const std::string& local_ip, const MediaConfig& config) : impl_(std::make_unique<Impl>())
{
    tmr_init(&impl_->tick);
    int err = sa_set_str(&impl_->local, local_ip.c_str(), 0);
    if (err)
        throw Error(err, "media", "bad local address " + local_ip);
    const unsigned first = config.rtpStartPort ? config.rtpStartPort : 4000;
    const unsigned last = config.rtpPortRange ? std::min(65535u, first + config.rtpPortRange) : 65535u;
    err = rtp_listen(&impl_->rtp, IPPROTO_UDP, &impl_->local, static_cast<uint16_t>(first),
                     static_cast<uint16_t>(last), false, &Impl::recv_handler, nullptr, impl_.get());
    if (err)
        throw Error(err, "media", std::string("cannot open an RTP port: ") + std::strerror(err));
    int quality = std::clamp(config.resampleQuality, 0, 10);
    int rerr = 0;
    impl_->up = speex_resampler_init(1, 8000, 16000, quality, &rerr);
    if (!impl_->up)
        throw Error(ENOMEM, "media", "cannot create the resampler");
    impl_->tx_ts = rand_u32();
}

MediaSession::~MediaSession() = default;

uint16_t MediaSession::local_port() const
{
    return sa_port(rtp_local(impl_->rtp));
}

void MediaSession::set_remote(const RemoteMedia& remote)
{
    struct sa addr;
    if (sa_set_str(&addr, remote.ip.c_str(), remote.port) != 0)
        return;
    if (!impl_->remote_known)
        impl_->remote = addr;
    impl_->remote_known = true;
    impl_->pt = remote.pt;
    impl_->codec = remote.codec;
}

bool MediaSession::active() const
{
    return impl_->pt >= 0 && impl_->remote_known;
}

std::string MediaSession::codec() const
{
    return impl_->codec;
}

void MediaSession::add_sink(std::shared_ptr<RecorderPort> sink)
{
    if (std::find(impl_->sinks.begin(), impl_->sinks.end(), sink) != impl_->sinks.end())
        return;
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
    std::erase_if(impl_->sinks, [&](const auto& s) { return s.get() == sink; });
}

void MediaSession::add_source(std::shared_ptr<PlayerPort> source)
{
    if (impl_->closed)
        return;
    if (std::find(impl_->sources.begin(), impl_->sources.end(), source) == impl_->sources.end())
        impl_->sources.push_back(std::move(source));
    impl_->start_sending();
}

void MediaSession::remove_source(const PlayerPort* source)
{
    std::erase_if(impl_->sources, [&](const auto& s) { return s.get() == source; });
}

void MediaSession::close()
{
    if (impl_->closed)
        return;
    impl_->flush_held();
    impl_->closed = true;
    tmr_cancel(&impl_->tick);
    impl_->sources.clear();
    impl_->sinks.clear();
    impl_->rtp = static_cast<struct rtp_sock*>(mem_deref(impl_->rtp));
}

} // namespace voip::detail
