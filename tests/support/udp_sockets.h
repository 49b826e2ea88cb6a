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

// A free loopback UDP port for a peer that a test stops and starts again on
// the same port: outside the kernel's ephemeral range
// (/proc/sys/net/ipv4/ip_local_port_range), where no socket bound to port 0
// lands while the peer is down, and odd, where no RTP port lands.
int restartable_port();
