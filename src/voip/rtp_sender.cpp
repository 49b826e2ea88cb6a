/*
 * Paces a call's outgoing audio by counting packets against the time since the start, and builds
 * each one from what the sources deliver. The first packet leaves as soon as the pace is set, and
 * later calls catch up with the clock. For each packet due, one frame is read from every source,
 * mixed, encoded and numbered. When no source has audio left, the sender stops itself.
 */
#include "voip/rtp_sender.h"

#include "voip/media_clock.h"

#include <re.h>
#include <rem.h>

#include <algorithm>
#include <array>

namespace voip::detail {

namespace {

constexpr int kPcmu = 0;
constexpr size_t kFrame8k = 160;            // 20 ms at 8 kHz
constexpr size_t kHeader = 12;
constexpr int64_t kMaxBehind = 10;          // packets; beyond it the pacing restarts

} // namespace

void write_rtp_header(uint8_t* p, bool marker, int pt, uint16_t seq, uint32_t ts, uint32_t ssrc)
{
    // Version 2 with no padding, extension or CSRC. The numbers below go high byte first: seq
    // 0x1234 becomes 0x12, 0x34.
    p[0] = 0x80;
    p[1] = static_cast<uint8_t>((marker ? 0x80 : 0) | (pt & 0x7f));
    p[2] = static_cast<uint8_t>(seq >> 8);
    p[3] = static_cast<uint8_t>(seq);
    for (int i = 0; i < 4; ++i) {
        p[4 + i] = static_cast<uint8_t>(ts >> (24 - 8 * i));
        p[8 + i] = static_cast<uint8_t>(ssrc >> (24 - 8 * i));
    }
}

RtpSender::RtpSender() : seq_(rand_u16()), ts_(rand_u32()), ssrc_(rand_u32())
{
}

void RtpSender::add_source(std::shared_ptr<PlayerPort> source)
{
    if (std::find(sources_.begin(), sources_.end(), source) == sources_.end())
        sources_.push_back(std::move(source));
}

void RtpSender::remove_source(const PlayerPort* source)
{
    std::erase_if(sources_, [&](const auto& s) { return s.get() == source; });
}

void RtpSender::stop()
{
    // Sequence number, timestamp and SSRC are kept, so a later start carries on the same stream.
    sending_ = false;
    sources_.clear();
}

void RtpSender::start(int64_t now_us, int pt, const Output& out)
{
    if (sending_)
        return;
    sending_ = true;
    start_ = now_us;
    sent_ = 0;
    marker_ = true;
    send_due(now_us, pt, out);
}

void RtpSender::send_due(int64_t now_us, int pt, const Output& out)
{
    if (!sending_)
        return;
    // The 1 makes the first packet due at once: after three whole packet times, four are due in
    // all.
    int64_t due = (now_us - start_) / kPacketUs + 1;
    if (due - sent_ > kMaxBehind) {
        // The loop stalled: drop the backlog rather than burst it.
        start_ = now_us - (sent_ - 1) * kPacketUs;
        due = sent_ + 1;
    }
    while (sent_ < due) {
        if (!send_frame(pt, out)) {
            stop();
            return;
        }
        ++sent_;
    }
}

// One 20 ms packet from the sources; false when every source has finished.
bool RtpSender::send_frame(int pt, const Output& out)
{
    std::array<int16_t, kFrame8k> mix{};
    std::array<int16_t, kFrame8k> part{};
    bool any = false;
    // The iterator stays valid only while read() leaves sources_ alone.
    for (auto it = sources_.begin(); it != sources_.end();) {
        size_t got = (*it)->read(part.data(), part.size());
        if (got == 0) {
            it = sources_.erase(it);
            continue;
        }
        // After a short read the rest of the frame holds the other sources or silence, as mix
        // starts at zero.
        for (size_t i = 0; i < got; ++i)
            mix[i] = static_cast<int16_t>(std::clamp(mix[i] + part[i], -32768, 32767));
        any = true;
        ++it;
    }
    if (!any)
        return false;
    // The header state is not advanced here, so the marker goes on the first packet really handed
    // out.
    if (pt < 0 || !out)
        return true;    // nowhere to send yet; keep the pace
    std::array<uint8_t, kHeader + kFrame8k> packet;
    write_rtp_header(packet.data(), marker_, pt, seq_, ts_, ssrc_);
    uint8_t* payload = packet.data() + kHeader;
    if (pt == kPcmu)
        for (size_t i = 0; i < kFrame8k; ++i)
            payload[i] = g711_pcm2ulaw(mix[i]);
    else
        for (size_t i = 0; i < kFrame8k; ++i)
            payload[i] = g711_pcm2alaw(mix[i]);
    out(packet.data(), packet.size());
    marker_ = false;
    ++seq_;
    // RTP time counts samples, so each packet adds 160.
    ts_ += kFrame8k;
    return true;
}

} // namespace voip::detail
