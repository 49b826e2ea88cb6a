/*
 * Builds small WAV files in a temporary directory and checks how they are judged. get_wav_duration
 * gives a kind and writes its complaint to the stream passed in; an accepted file leaves that
 * stream empty and yields its length as text. read_wav_info is tested apart, since it reports
 * header values without judging them.
 */
#include "platform/wav_info.h"
#include "support/temp_work_dir.h"
#include "support/wav_writer.h"

#include <gtest/gtest.h>

#include <sstream>

using Kind = WavCheck::Kind;

namespace {

struct Case {
    const char* name;
    std::string bytes;
    Kind kind;
    std::string trace;      // exact line, or the prefix for unreadable files
};

// Cuts the bytes to a given size; at 30 a plain PCM WAV ends inside its 44-byte header.
std::string truncated(std::string bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

} // namespace

TEST(WavCheck, RefusesByChannelsThenBitDepthThenRateAndReadsOnlyIntegerPcm)
{
    TempWorkDir dir;
    const std::string unreadable = "[音声構造エラー] WAVファイルの読み込みに失敗しました: ";
    const std::string stereo = "[音声検証エラー] チャンネル数が不適合です: 2 ch (必須: 1 ch / モノラル)\n";
    // Files with several faults pin the order of the checks: stereo at 8 bit and 22050 Hz reports
    // only its channels, and mono at 24 bit and 22050 Hz only its bit depth.
    const Case cases[] = {
        {"valid", make_wav_bytes({}), Kind::duration, ""},
        {"stereo", make_wav_bytes({.channels = 2}), Kind::error_channels, stereo},
        {"stereo_8bit_22k", make_wav_bytes({.channels = 2, .rate = 22050, .bits = 8}), Kind::error_channels, stereo},
        {"three_channels", make_wav_bytes({.channels = 3}), Kind::error_channels,
         "[音声検証エラー] チャンネル数が不適合です: 3 ch (必須: 1 ch / モノラル)\n"},
        {"8bit", make_wav_bytes({.bits = 8}), Kind::error_bitdepth,
         "[音声検証エラー] 量子化ビット数が不適合です: 8 bit (必須: 16 bit)\n"},
        {"24bit_22k", make_wav_bytes({.rate = 22050, .bits = 24}), Kind::error_bitdepth,
         "[音声検証エラー] 量子化ビット数が不適合です: 24 bit (必須: 16 bit)\n"},
        {"22k", make_wav_bytes({.rate = 22050}), Kind::error_framerate,
         "[音声検証エラー] サンプリング周波数が不適合です: 22050 Hz (必須: 16000 Hz)\n"},
        {"extensible_pcm", make_wav_bytes({.format_tag = 0xFFFE}), Kind::duration, ""},
        {"extensible_float", make_wav_bytes({.format_tag = 0xFFFE, .sub_format = 3, .bits = 32}), Kind::absent,
         unreadable},
        {"float", make_wav_bytes({.format_tag = 3, .bits = 32}), Kind::absent, unreadable},
        {"mu_law", make_wav_bytes({.format_tag = 7, .bits = 8}), Kind::absent, unreadable},
        {"truncated_header", truncated(make_wav_bytes({}), 30), Kind::absent, unreadable},
        {"text", "number,name\n0312345678,test\n", Kind::absent, unreadable},
        {"mp3", std::string("ID3\x04\x00\x00\x00\x00\x00\x00\xFF\xFB\x90\x64", 14) + std::string(400, '\0'),
         Kind::absent, unreadable},
        {"missing", "", Kind::absent, unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = std::string(c.name) + ".wav";
        // No file is written for this case, so the path itself does not exist.
        if (std::string(c.name) != "missing")
            TempWorkDir::write_file(file, c.bytes);
        std::ostringstream trace;
        const WavCheck check = get_wav_duration(file, trace);
        EXPECT_EQ(check.kind, c.kind);
        if (c.kind == Kind::absent) {
            EXPECT_EQ(trace.str().rfind(c.trace, 0), 0u) << trace.str();
            // One more than the prefix allows for the line end, so a prefix followed by a bare
            // newline does not pass.
            EXPECT_GT(trace.str().size(), c.trace.size() + 1) << "the reader's message is missing";
        } else {
            EXPECT_EQ(trace.str(), c.trace);
        }
    }
}

TEST(WavCheck, DurationIsRoundedToTenthsWithTiesToEven)
{
    TempWorkDir dir;
    const struct {
        std::uint32_t frames;
        // At 16000 Hz, 4000 frames are 0.25 s and go down to 0.2, while 12000 are 0.75 s and go up
        // to 0.8. 5600 frames are exactly 0.35 s and must give 0.4; the nearest double lies just
        // below 0.35, so printing that with one decimal would give 0.3.
        const char* text;
    } cases[] = {{48000, "3.0"}, {4000, "0.2"}, {12000, "0.8"}, {5600, "0.4"}, {4160, "0.3"}, {0, "0.0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        TempWorkDir::write_file("a.wav", make_wav_bytes({.frames = c.frames}));
        std::ostringstream trace;
        const WavCheck check = get_wav_duration("a.wav", trace);
        ASSERT_EQ(check.kind, Kind::duration) << trace.str();
        EXPECT_EQ(check.seconds_text(), c.text);
        EXPECT_EQ(trace.str(), "");
    }
}

TEST(WavCheck, ReadsHeaderFactsForTheNumberCheck)
{
    TempWorkDir dir;
    // 16400 frames at 8000 Hz: a rate that get_wav_duration does not accept, yet the header must
    // still be read.
    TempWorkDir::write_file("日本語.wav", make_wav_bytes({.rate = 8000, .frames = 8000 * 2 + 400}));
    WavInfo info;
    std::string error;
    ASSERT_TRUE(read_wav_info("日本語.wav", info, error)) << error;
    EXPECT_EQ(info.channels, 1);
    // In bytes, so 16-bit samples give 2.
    EXPECT_EQ(info.sample_width, 2);
    EXPECT_EQ(info.frame_rate, 8000);
    EXPECT_EQ(info.frames, 16400);
}
