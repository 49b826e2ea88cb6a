/*
 * Runs a shell command line on the host and hands back its exit code. In the Windows build the
 * command becomes a temporary script, a small launcher started through wine_host runs it, and
 * host_shell polls a second file for the exit code. Elsewhere std::system does the work and
 * exit_code_of converts its status.
 */
#include "host_shell.h"

#ifdef _WIN32
#include "wine_host.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <windows.h>
#else
#include "child_process.h"
#endif

#include <cstdlib>

namespace fs = std::filesystem;

#ifdef _WIN32

namespace {

std::string single_quoted(const std::string& text)
{
    // A quote inside the text closes the string, adds an escaped quote and reopens it: it's
    // becomes 'it'\''s'.
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

std::string host_path(const fs::path& path)
{
    return wine_host::unix_path(path);
}

int host_shell(const std::string& command)
{
    if (!wine_host::present())
        return -1;
    const std::string directory = wine_host::unix_path(fs::current_path());
    if (directory.empty())
        return -1;
    // The command goes in a script file: its text (Japanese too) then
    // reaches the shell byte for byte, with no code page in between.
    static std::atomic<int> serial{0};
    // Process id plus serial keep the files of parallel test programs and threads apart.
    const std::string stem = "host_shell_" + std::to_string(::GetCurrentProcessId()) + "_" + std::to_string(serial++);
    const fs::path script = fs::temp_directory_path() / (stem + ".sh");
    const fs::path status = fs::temp_directory_path() / (stem + ".exit");
    {
        std::ofstream out(script, std::ios::binary);
        out << "cd " << single_quoted(directory) << " || exit 1\n"
            << "PATH=/usr/local/bin:/usr/bin:/bin; export PATH\n"
            << command << "\n";
        if (!out)
            return -1;
    }
    // Wine gives no handle to a host process: its exit code comes back in a file.
    const std::string launcher = "sh \"$1\" </dev/null; echo $? >\"$2.new\" && mv \"$2.new\" \"$2\"";
    std::string error;
    int code = -1;
    // The "sh" after the launcher is $0, which makes the script $1 and the status file $2.
    if (wine_host::spawn({"/bin/sh", "-c", launcher, "sh", host_path(script), host_path(status)}, error)) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(status);
            // Until the file exists the read fails and leaves code at -1, which is also the result
            // on timeout.
            if (in >> code)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::error_code ignored;
    fs::remove(script, ignored);
    fs::remove(status, ignored);
    return code;
}

#else

std::string host_path(const fs::path& path)
{
    return path.string();
}

int host_shell(const std::string& command)
{
    const int status = std::system(command.c_str());
    return status < 0 ? -1 : exit_code_of(status);
}

#endif
