/*
 * Runs the Python hub script as a child process and learns its port from the first line it prints.
 * A child that does not start, or does not announce a port in time, leaves the port at 0, so
 * running() is false and why_not() holds the reason.
 */
#include "support/model_hub.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <system_error>

std::string program_on_path(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // For "/a:/b" the ends are 2 and 5, and the next start, 6, is past the size and ends the loop.
    // Empty entries are skipped.
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
        std::error_code ec;
        if (end > start && std::filesystem::is_regular_file(candidate, ec))
            return candidate.string();
        start = end + 1;
    }
    return {};
}

ModelHub::ModelHub(const std::filesystem::path& root, std::vector<std::string> options)
{
    tls_ = std::find(options.begin(), options.end(), "--cert") != options.end();
    std::vector<std::string> arguments{program_on_path("python3"), BRENVIK_TEST_MODEL_HUB, "--root", root.string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    child_ = std::make_unique<ChildProcess>(arguments);
    if (!child_->start()) {
        why_not_ = "python3 did not start: " + child_->error();
        return;
    }
    // Waits for the whole line: a read could end at "PORT 80" of "PORT 8080".
    const bool listening = child_->wait_until(
        [this] { return child_->out().find('\n') != std::string::npos; }, std::chrono::seconds(10));
    const std::string& out = child_->out();
    if (!listening || !out.starts_with("PORT ")) {
        why_not_ = "the test hub did not start: " + out + child_->err();
        return;
    }
    port_ = std::stoi(out.substr(5));
}

std::string ModelHub::address() const
{
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}
