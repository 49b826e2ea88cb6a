/*
 * Lets a Windows test under Wine start programs on the Linux host and look at its ports. Paths are
 * translated both ways, by a Wine-only kernel32 export towards the host and by the Z: drive back.
 * spawn() joins its arguments into one command line through quoted(), and bound_udp_ports() reads
 * the host's /proc through windows_path().
 */
#include "wine_host.h"

#ifdef _WIN32

#include <winsock2.h>
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace wine_host {

namespace {

// Quotes one argument as the Windows command line rules read it back
// (Wine splits the line into the host program's argv by the same rules).
std::string quoted(const std::string& argument)
{
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote, so they are held back until the next
        // character is known. One backslash and a quote become three backslashes and a quote; in
        // C:\dir the backslash stays single.
        if (c == '"')
            out.append(backslashes * 2 + 1, '\\');
        else
            out.append(backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // Doubled, since the closing quote comes next and an odd number of backslashes would escape
    // it.
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

}  // namespace

bool present()
{
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports this name and that of Windows does not, so finding it is enough; it is
    // never called.
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

std::string unix_path(const std::filesystem::path& path)
{
    using Convert = char*(CDECL*)(const wchar_t*);
    HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
    auto convert = kernel32 ? reinterpret_cast<Convert>(
                                  reinterpret_cast<void*>(::GetProcAddress(kernel32, "wine_get_unix_file_name")))
                            : nullptr;
    // The export is looked up at run time, so the program still loads on plain Windows, where the
    // answer is empty.
    if (!convert)
        return {};
    const std::wstring absolute = std::filesystem::absolute(path).wstring();
    char* found = convert(absolute.c_str());
    if (!found)
        return {};
    // Copied before the buffer, which the caller has to release to the process heap, is freed.
    std::string result = found;
    ::HeapFree(::GetProcessHeap(), 0, found);
    return result;
}

std::filesystem::path windows_path(const std::string& unix_path)
{
    return std::filesystem::path("Z:" + unix_path);
}

bool spawn(const std::vector<std::string>& arguments, std::string& error)
{
    std::string line;
    for (const auto& argument : arguments)
        line += (line.empty() ? "" : " ") + quoted(argument);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // With no application name given, the program is taken from the first quoted argument, so
    // arguments must not be empty. Success means only that the process was created, not that it
    // ran well.
    if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        error = "cannot start " + arguments.front() + " (error " + std::to_string(::GetLastError()) + ")";
        return false;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}

std::set<int> bound_udp_ports()
{
    std::set<int> ports;
    std::ifstream table(windows_path("/proc/net/udp"));
    std::string line;
    std::getline(table, line);  // header
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local;
        fields >> slot >> local;
        const auto colon = local.find(':');
        // A set keeps one entry for a port bound on several addresses.
        if (colon != std::string::npos)
            ports.insert(static_cast<int>(std::strtol(local.c_str() + colon + 1, nullptr, 16)));
    }
    return ports;
}

void start_winsock()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
    });
}

}  // namespace wine_host

#endif
