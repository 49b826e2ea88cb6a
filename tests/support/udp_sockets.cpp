/*
 * Reads Linux's /proc to list UDP sockets and the socket inodes a process holds; matching the
 * inodes of the two results tells which process has a port. Where /proc cannot be read, both come
 * back empty.
 */
#include "udp_sockets.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

std::vector<UdpSocketEntry> udp_sockets()
{
    std::vector<UdpSocketEntry> entries;
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);   // titles
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        const auto colon = local.find(':');
        if (colon == std::string::npos)
            continue;
        // The port is the hexadecimal part after the colon: "0100007F:1F90" gives 0x1F90, which is
        // 8080.
        entries.push_back({local, static_cast<int>(std::strtol(local.c_str() + colon + 1, nullptr, 16)), inode});
    }
    return entries;
}

std::set<std::string> socket_inodes(int pid)
{
    std::set<std::string> inodes;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code link_ec;
        const std::string target = fs::read_symlink(entry.path(), link_ec).string();
        // "socket:[12345]" has 14 characters; skipping 8 and taking 14 - 9 = 5 leaves "12345".
        if (!link_ec && target.rfind("socket:[", 0) == 0)
            inodes.insert(target.substr(8, target.size() - 9));
    }
    return inodes;
}
