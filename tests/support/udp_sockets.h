#pragma once

#include <set>
#include <string>
#include <vector>

// The machine's IPv4 UDP sockets as Linux lists them (/proc/net/udp), for
// harnesses that must know who holds a port. Empty elsewhere.
struct UdpSocketEntry {
    std::string local;   // as the table writes it: "0100007F:1F90"
    int port = 0;
    std::string inode;
};
std::vector<UdpSocketEntry> udp_sockets();

// Inodes of the sockets process `pid` holds.
std::set<std::string> socket_inodes(int pid);
