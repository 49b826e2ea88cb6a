// Runs a libFuzzer target once over each committed corpus file, in the
// normal build: a target that no longer compiles, or a seed that crashes
// it, is a red test instead of a surprise at the next fuzzing session.
//   TARGET_corpus DIR...
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        if (fs::is_directory(argv[i], ec)) {
            for (const auto& entry : fs::directory_iterator(argv[i]))
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
        } else {
            inputs.emplace_back(argv[i]);
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "no corpus files given\n");
        return 2;
    }
    // The readers take files in the working directory: a scratch one.
    const fs::path work = fs::temp_directory_path() / ("brenvik-corpus-" + std::to_string(std::random_device{}()));
    fs::create_directories(work);
    const fs::path start = fs::current_path();
    for (auto& input : inputs)
        input = fs::absolute(input);
    fs::current_path(work);
    int failures = 0;
    for (const fs::path& input : inputs) {
        std::ifstream in(input, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", input.string().c_str());
            ++failures;
            continue;
        }
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::printf("%s (%zu bytes)\n", input.filename().string().c_str(), bytes.size());
        std::fflush(stdout);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    fs::current_path(start);
    std::error_code ec;
    fs::remove_all(work, ec);
    std::printf("%zu inputs\n", inputs.size());
    return failures ? 1 : 0;
}
