/*
 * Turns RTP datagrams into a run of 8 kHz samples for deliver_. datagram strips the RTP header,
 * receive settles the codec and decodes G.711, reorder restores the sequence, and emit fills gaps
 * before delivering. next_seq_ and next_ts_ hold what is expected next and advance with each emit.
 * No timer releases held packets: they wait for later packets or a flush.
 */
#include "voip/rtp_receiver.h"

#include <re.h>
#include <rem.h>

#include <algorithm>

namespace voip::detail {

namespace {

constexpr int kPcmu = 0;
constexpr int kPcma = 8;
constexpr size_t kMaxPayload = 1600;        // 200 ms of G.711
constexpr size_t kReorderDepth = 3;         // packets held while one is missing
constexpr uint32_t kMaxGapFill = 8000;      // fill lost audio up to 1 s
constexpr int16_t kNewStreamJump = 100;     // sequence numbers; beyond it a jump is a new stream, not loss

} // namespace

RtpReceiver::RtpReceiver(std::function<void(const int16_t*, size_t)> deliver)
    : deliver_(std::move(deliver)), pcm8_(kMaxPayload)
{
}

RtpReceiver::Intake RtpReceiver::datagram(const uint8_t* p, size_t len)
{
    if (len < 12 || (p[0] >> 6) != 2)
        return Intake::dropped;
    // The low four bits count the contributing sources, 4 bytes each.
    size_t header = 12 + 4 * static_cast<size_t>(p[0] & 0x0f);
    if (p[0] & 0x10) {
        if (len < header + 4)
            return Intake::dropped;
        // The extension's length is in 32-bit words after its own 4 bytes: with length 1 and no
        // sources the header is 12 + 4 + 4 = 20 bytes.
        header += 4 + 4 * static_cast<size_t>((p[header + 2] << 8) | p[header + 3]);
    }
    size_t end = len;
    if (p[0] & 0x20) {
        // The last byte of the padding tells its length, itself included.
        const size_t pad = p[len - 1];
        if (pad > end)
            return Intake::dropped;
        end -= pad;
    }
    // Also catches an extension length that points past the packet, before the payload is read or
    // the subtraction below can wrap.
    if (header >= end)
        return Intake::dropped;
    const int packet_pt = p[1] & 0x7f;
    const uint16_t seq = static_cast<uint16_t>((p[2] << 8) | p[3]);
    const uint32_t ts = (uint32_t(p[4]) << 24) | (uint32_t(p[5]) << 16) | (uint32_t(p[6]) << 8) | p[7];
    const uint32_t ssrc = (uint32_t(p[8]) << 24) | (uint32_t(p[9]) << 16) | (uint32_t(p[10]) << 8) | p[11];
    return receive(packet_pt, seq, ts, ssrc, p + header, end - header);
}

RtpReceiver::Intake RtpReceiver::receive(int packet_pt, uint16_t seq, uint32_t ts, uint32_t ssrc,
                                         const uint8_t* payload, size_t size)
{
    if (size == 0)
        return Intake::dropped;
    Intake intake = Intake::audio;
    if (pt_ < 0 && (packet_pt == kPcmu || packet_pt == kPcma)) {
        // Audio before any SDP told us the codec (a 200 without SDP).
        pt_ = packet_pt;
        intake = Intake::codec_learnt;
    }
    if (packet_pt != pt_)
        return Intake::dropped;     // telephone-event, comfort noise, strays
    const size_t n = std::min(size, kMaxPayload);
    if (pt_ == kPcmu)
        for (size_t i = 0; i < n; ++i)
            pcm8_[i] = g711_ulaw2pcm(payload[i]);
    else
        for (size_t i = 0; i < n; ++i)
            pcm8_[i] = g711_alaw2pcm(payload[i]);
    // The usual case, the next packet in order, goes straight through.
    if (started_ && ssrc == ssrc_ && held_.empty() && seq == next_seq_) {
        emit(seq, ts, pcm8_.data(), n);
        return intake;
    }
    // Copied, because pcm8_ is overwritten by the next packet.
    reorder(ssrc, Held{seq, ts, std::vector<int16_t>(pcm8_.begin(), pcm8_.begin() + static_cast<long>(n))});
    return intake;
}

// Puts packets in sequence order, holding a few while one is missing.
void RtpReceiver::reorder(uint32_t ssrc, Held packet)
{
    if (!started_ || ssrc != ssrc_) {
        flush();
        started_ = true;
        ssrc_ = ssrc;
        next_seq_ = packet.seq;
        next_ts_ = packet.ts;
    }
    // The signed 16-bit difference survives the wrap: with 65535 expected, packet 1 is 2 ahead.
    const int16_t ahead = static_cast<int16_t>(packet.seq - next_seq_);
    if (ahead < 0)
        return;     // late or repeated
    if (ahead > kNewStreamJump) {
        flush();
        // Restarting the timestamp as well keeps emit from filling the jump with silence.
        next_seq_ = packet.seq;
        next_ts_ = packet.ts;
    }
    auto at = std::find_if(held_.begin(), held_.end(), [&](const Held& h) {
        return static_cast<int16_t>(h.seq - packet.seq) >= 0;
    });
    if (at != held_.end() && at->seq == packet.seq)
        return;
    held_.insert(at, std::move(packet));
    // With 10 missing, packets 11, 12 and 13 are held. 14 makes four, so 10 is given up: 11 goes
    // out and the others follow in order.
    while (!held_.empty() && (held_.front().seq == next_seq_ || held_.size() > kReorderDepth)) {
        const Held& h = held_.front();
        emit(h.seq, h.ts, h.samples.data(), h.samples.size());
        held_.erase(held_.begin());
    }
}

void RtpReceiver::flush()
{
    for (auto& h : held_)
        emit(h.seq, h.ts, h.samples.data(), h.samples.size());
    held_.clear();
}

// Lost audio becomes silence, so the recording keeps time.
void RtpReceiver::emit(uint16_t seq, uint32_t ts, const int16_t* samples, size_t count)
{
    // Measured by timestamp, so a sender's pause is filled as well as loss: 320 expected and 480
    // received gives 160 zero samples, 20 ms. A step back or a gap above the limit adds nothing,
    // and timing goes on from the new timestamp.
    const int32_t gap = static_cast<int32_t>(ts - next_ts_);
    if (gap > 0 && static_cast<uint32_t>(gap) <= kMaxGapFill) {
        std::vector<int16_t> silence(static_cast<size_t>(gap), 0);
        deliver_(silence.data(), silence.size());
    }
    deliver_(samples, count);
    next_seq_ = static_cast<uint16_t>(seq + 1);
    next_ts_ = ts + static_cast<uint32_t>(count);
}

} // namespace voip::detail
