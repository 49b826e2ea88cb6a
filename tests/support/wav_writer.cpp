/*
 * Assembles a WAV file in memory, low byte first. The format chunk is built on its own before the
 * header, because its length depends on the format tag and both the chunk size and the RIFF size
 * need it.
 */
#include "support/wav_writer.h"

namespace {

void put16(std::string& out, std::uint16_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void put32(std::string& out, std::uint32_t value)
{
    put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(value >> 16));
}

} // namespace

std::string make_wav_bytes(const WavSpec& format)
{
    const bool extensible = format.format_tag == 0xFFFE;
    // Bits round up to whole bytes per sample: two channels of 12 bits take 2 * 2 = 4 bytes a
    // frame.
    const std::uint16_t block = static_cast<std::uint16_t>(format.channels * ((format.bits + 7) / 8));
    const std::uint32_t data_size = format.frames * block;

    std::string fmt;
    put16(fmt, format.format_tag);
    put16(fmt, format.channels);
    put32(fmt, format.rate);
    put32(fmt, format.rate * block);
    put16(fmt, block);
    put16(fmt, format.bits);
    if (extensible) {
        // Size of the extension that follows: 2 bytes of valid bits, 4 of channel mask and 16 of
        // GUID.
        put16(fmt, 22);
        put16(fmt, format.bits);
        put32(fmt, format.channels == 1 ? 0x4 : 0x3);
        // KSDATAFORMAT_SUBTYPE GUID: {0000xxxx-0000-0010-8000-00aa00389b71}
        put16(fmt, format.sub_format);
        fmt += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    } else if (format.format_tag != 1) {
        put16(fmt, 0);
    }

    std::string out = "RIFF";
    // Counts what follows this field: the default spec gives 4 + 8 + 16 + 8 + 32000 = 32036, in a
    // file of 32044 bytes.
    put32(out, static_cast<std::uint32_t>(4 + 8 + fmt.size() + 8 + data_size));
    out += "WAVE";
    out += "fmt ";
    put32(out, static_cast<std::uint32_t>(fmt.size()));
    out += fmt;
    out += "data";
    put32(out, data_size);
    out.append(data_size, format.bits == 8 ? '\x80' : '\0');
    return out;
}
