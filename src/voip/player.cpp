/*
 * Loads an announcement from a WAV file and plays it out in frames. Parsing and conversion to 8
 * kHz happen once, in createPlayer(), so that read() on the SIP thread only copies samples. The
 * player object and the call's session share the port, and the atomic position and stop flag are
 * what the two sides exchange.
 */
#include "voip/player.h"

#include "voip/media_port.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace voip {

namespace detail {

namespace {

uint32_t get_u32(const unsigned char* p)
{
    // The top byte is widened first, because shifting it as an int could reach the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t get_u16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

struct Pcm {
    uint32_t rate = 0;
    std::vector<int16_t> samples;
};

// Walks the RIFF chunks, skips unknown ones and returns at the first data chunk, so the format
// chunk must come before it.
Pcm read_wav(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Error(ENOENT, "createPlayer", "cannot open " + path);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto bad = [&](const std::string& why) { return Error(EINVAL, "createPlayer", path + ": " + why); };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        throw bad("not a WAV file");
    Pcm pcm;
    bool have_format = false;
    size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        const unsigned char* chunk = bytes.data() + pos;
        const size_t size = get_u32(chunk + 4);
        const size_t body = pos + 8;
        // A chunk may claim more than the file holds; a truncated recording then gives the samples
        // that are there.
        const size_t available = std::min(size, bytes.size() - body);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // The fields read below end at byte 16 of the chunk body.
            if (available < 16)
                throw bad("short format chunk");
            const uint16_t format = get_u16(chunk + 8);
            const uint16_t channels = get_u16(chunk + 10);
            pcm.rate = get_u32(chunk + 12);
            const uint16_t bits = get_u16(chunk + 22);
            // A rate outside 8000 to 48000 Hz is refused with the same message.
            if ((format != 1 && format != 0xFFFE) || bits != 16 || channels != 1 || pcm.rate < 8000 || pcm.rate > 48000)
                throw bad("not PCM 16-bit mono");
            have_format = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!have_format)
                throw bad("data before format");
            pcm.samples.resize(available / 2);
            for (size_t i = 0; i < pcm.samples.size(); ++i)
                pcm.samples[i] = static_cast<int16_t>(get_u16(bytes.data() + body + 2 * i));
            return pcm;
        }
        // Chunks are padded to an even length: a body of 5 bytes moves the position on by 8 + 5 +
        // 1 = 14.
        pos = body + size + (size & 1);
    }
    throw bad("no audio data");
}

std::vector<int16_t> to_8k(const Pcm& pcm)
{
    if (pcm.rate == 8000)
        return pcm.samples;
    int err = 0;
    SpeexResamplerState* st = speex_resampler_init(1, pcm.rate, 8000, 5, &err);
    if (!st)
        throw Error(ENOMEM, "createPlayer", "cannot create the resampler");
    // One second at 16000 Hz gives 16000 * 8000 / 16000 = 8000 samples; the 64 extra leave room,
    // and the result is cut to the wanted length at the end.
    std::vector<int16_t> out(pcm.samples.size() * 8000 / pcm.rate + 64);
    // Skip the filter's delay so the audio starts on time, then drain it with silence.
    speex_resampler_skip_zeros(st);
    spx_uint32_t in_len = static_cast<spx_uint32_t>(pcm.samples.size());
    spx_uint32_t out_len = static_cast<spx_uint32_t>(out.size());
    speex_resampler_process_int(st, 0, pcm.samples.data(), &in_len, out.data(), &out_len);
    size_t produced = out_len;
    const size_t wanted = pcm.samples.size() * 8000 / pcm.rate;
    // The filter still holds the last input samples; as much silence as its latency pushes them
    // out.
    std::vector<int16_t> tail(static_cast<size_t>(speex_resampler_get_input_latency(st)), 0);
    spx_uint32_t tail_in = static_cast<spx_uint32_t>(tail.size());
    spx_uint32_t tail_out = static_cast<spx_uint32_t>(out.size() - produced);
    speex_resampler_process_int(st, 0, tail.data(), &tail_in, out.data() + produced, &tail_out);
    produced += tail_out;
    speex_resampler_destroy(st);
    out.resize(std::min(produced, wanted));
    return out;
}

} // namespace

// The samples have no lock, so loading must be done before a call starts to read this port.
void PlayerPort::load(const std::string& path)
{
    samples_ = to_8k(read_wav(path));
    if (samples_.empty())
        throw Error(EINVAL, "createPlayer", path + ": no audio data");
    position_ = 0;
}

size_t PlayerPort::read(int16_t* out, size_t count)
{
    if (stopped_)
        return 0;
    const size_t at = position_.load();
    // 400 samples are read as 160, 160, 80 and then 0, and that 0 makes the session drop the
    // player.
    const size_t n = std::min(count, samples_.size() - std::min(at, samples_.size()));
    std::copy_n(samples_.data() + at, n, out);
    position_ = at + n;
    return n;
}

} // namespace detail

AudioMediaPlayer::AudioMediaPlayer()
{
    port_ = std::make_shared<detail::PlayerPort>();
}

// A session may still hold the port through its own shared_ptr, so the port can outlive this
// object.
AudioMediaPlayer::~AudioMediaPlayer()
{
    // The SIP thread drops a stopped player at its next packet.
    std::static_pointer_cast<detail::PlayerPort>(port_)->stop();
}

void AudioMediaPlayer::createPlayer(const std::string& fileName, unsigned)
{
    auto player = std::static_pointer_cast<detail::PlayerPort>(port_);
    // One file per player keeps the samples fixed after loading. A failed load leaves the length
    // at 0, so another attempt is allowed.
    if (player->length() != 0)
        throw Error(EALREADY, "createPlayer", "the player has a file already");
    player->load(fileName);
}

// Counts samples at 8 kHz, whatever the rate of the file: 8000 is one second.
unsigned AudioMediaPlayer::getPos() const
{
    return static_cast<unsigned>(std::static_pointer_cast<detail::PlayerPort>(port_)->position());
}

// False without a file, and also for a player stopped before its end, since stopping does not move
// the position.
bool AudioMediaPlayer::finished() const
{
    auto player = std::static_pointer_cast<detail::PlayerPort>(port_);
    return player->length() != 0 && player->position() >= player->length();
}

} // namespace voip
