// The WAV header check of the announcement upload and of the number check.
#include "fuzz_input.h"

#include "platform/wav_info.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    write_input("announce.wav", data, size);
    WavInfo info;
    std::string error;
    if (read_wav_info("announce.wav", info, error) && (info.frame_rate <= 0 || info.frames < 0))
        __builtin_trap();   // a readable header has a rate and a length
    std::ostringstream trace;
    const WavCheck check = get_wav_duration("announce.wav", trace);
    if (check.ok() && check.tenths < 0)
        __builtin_trap();
    return 0;
}
