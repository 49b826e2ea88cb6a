#pragma once

#include <filesystem>
#include <string>

// Host programs (SIPp, espeak-ng, sox) run on the machine the tests run
// on; under Wine that is the Linux host, not the Windows program's world.

// A path as a host program reads it.
std::string host_path(const std::filesystem::path& path);

// Runs a shell command line (paths in it as host_path gives them) in the
// current directory and waits for it. Its exit code, or -1 when it could
// not be run or did not end within two minutes.
int host_shell(const std::string& command);
