// resume.txt as the start-up resume reads it, and the resume copy as the
// progress display counts it.
#include "fuzz_input.h"

#include "data/resume_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    write_input("resume.txt", data, size);
    write_input("resume_backup.csv", data, size);
    try {
        read_resume_state();
    } catch (const std::exception&) {
        // The start-up resume logs it and goes on.
    }
    count_resume_copy_lines();
    return 0;
}
