#pragma once

// A Windows test program under Wine reaches the Linux machine it runs on:
// SIPp is a Linux program, started beside the test and talking to it over
// 127.0.0.1. Windows builds only.

#ifdef _WIN32

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace wine_host {

// True when this Windows program runs under Wine.
bool present();

// The host's path of a Windows path (drive letters resolved by Wine), or
// empty when it has none.
std::string unix_path(const std::filesystem::path& path);

// The Windows path of a host path (Wine shows the host's root as Z:).
std::filesystem::path windows_path(const std::string& unix_path);

// Starts a host program (argument 0 an absolute host path) without
// waiting for it. Wine gives no handle to a host process: whoever needs
// its end or its exit code has it written to a file.
bool spawn(const std::vector<std::string>& arguments, std::string& error);

// UDP ports bound on the host by any process.
std::set<int> bound_udp_ports();

// Winsock started once for the process.
void start_winsock();

}  // namespace wine_host

#endif
