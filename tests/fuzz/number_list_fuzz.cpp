// The number list as "CSV読込" reads it: the lines for the title test and
// the resume copy, then the numbers.
#include "fuzz_input.h"

#include "data/csv_manager.h"
#include "data/resume_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    write_input("list.csv", data, size);
    try {
        const std::string lines = read_list_lines("list.csv");
        const bool title = !lines.empty() && CsvManager::is_title_line(first_line(lines));
        const auto numbers = title ? CsvManager::numbers_in(without_first_line(lines)) : CsvManager().load("list.csv");
        for (const std::string& number : numbers)
            if (number.empty())
                __builtin_trap();   // the reader never gives an empty number
    } catch (const std::exception&) {
        // Refused input: the import reports it.
    }
    return 0;
}
