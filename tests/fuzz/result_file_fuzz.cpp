// result.csv as a new run finds it: left by a killed run or edited by hand.
#include "fuzz_input.h"

#include "data/csv_manager.h"
#include "data/result_manager.h"

#include <iostream>
#include <iterator>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    write_input("result.csv", data, size);
    std::cout.setstate(std::ios::badbit);     // the run's trace lines
    ResultManager results;
    results.create();
    std::ifstream in("result.csv", std::ios::binary);
    const std::string after{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string_view before = as_text(data, size);
    if (size == 0)
        return 0;
    // Only an unfinished last row may go; every whole row stays as it was.
    if (!before.starts_with(after))
        __builtin_trap();
    const size_t mark = before.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    if (after.size() < before.size() && after.size() < mark + CsvManager::whole_rows_end(before.substr(mark)))
        __builtin_trap();
    return 0;
}
