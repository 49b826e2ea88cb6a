/*
 * Writes the SDP offer as fixed text around the address, port and session id, and reads an answer
 * in two passes. The first pass walks the lines and collects the audio stream's port, formats,
 * rtpmaps and connection address. The second checks what was collected and picks the codec, which
 * has to wait because the rtpmap lines come after the format list they explain. The remote
 * description is written only on success and the reason only on failure.
 */
#include "voip/sdp.h"

#include <re.h>

#include <algorithm>
#include <sstream>
#include <vector>

namespace voip::detail {

namespace {

constexpr int kPcmu = 0;
constexpr int kPcma = 8;
constexpr int kTelephoneEvent = 101;

std::string trim(std::string_view text)
{
    size_t a = 0, b = text.size();
    while (a < b && (text[a] == ' ' || text[a] == '\t' || text[a] == '\r'))
        ++a;
    while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t' || text[b - 1] == '\r'))
        --b;
    return std::string(text.substr(a, b - a));
}

std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

} // namespace

// The session id serves as the version too. The 20 ms ptime matches the frames the sender builds,
// and the address goes in unchecked.
std::string make_sdp_offer(const std::string& ip, uint16_t port, uint64_t session_id)
{
    std::ostringstream out;
    out << "v=0\r\n"
        << "o=- " << session_id << " " << session_id << " IN IP4 " << ip << "\r\n"
        << "s=Brenvik\r\n"
        << "c=IN IP4 " << ip << "\r\n"
        << "t=0 0\r\n"
        << "m=audio " << port << " RTP/AVP 0 8 " << kTelephoneEvent << "\r\n"
        << "a=rtpmap:0 PCMU/8000\r\n"
        << "a=rtpmap:8 PCMA/8000\r\n"
        << "a=rtpmap:" << kTelephoneEvent << " telephone-event/8000\r\n"
        << "a=fmtp:" << kTelephoneEvent << " 0-16\r\n"
        << "a=ptime:20\r\n"
        << "a=sendrecv\r\n";
    return out.str();
}

bool parse_sdp_answer(std::string_view sdp, RemoteMedia& remote, std::string& why)
{
    std::string session_ip, media_ip;
    bool in_audio = false, seen_audio = false;
    uint16_t port = 0;
    std::vector<int> formats;
    std::vector<std::pair<int, std::string>> rtpmaps;

    size_t start = 0;
    while (start < sdp.size()) {
        size_t end = sdp.find('\n', start);
        if (end == std::string_view::npos)
            end = sdp.size();
        // Trimming takes off the '\r', so lines may end in "\r\n" or in '\n' alone.
        std::string line = trim(sdp.substr(start, end - start));
        start = end + 1;
        if (line.size() < 2 || line[1] != '=')
            continue;
        const char kind = line[0];
        const std::string value = line.substr(2);
        if (kind == 'm') {
            // Only the first audio stream counts, even a refused one; a later m= line closes its
            // section, so the attributes that follow are not taken for it.
            if (seen_audio) {
                in_audio = false;
                continue;
            }
            auto w = words(value);
            // Port, profile and at least one format must be there, so w[1] to w[3] exist from here
            // on.
            in_audio = w.size() >= 4 && w[0] == "audio" && w[2].rfind("RTP/AVP", 0) == 0;
            if (!in_audio)
                continue;
            seen_audio = true;
            try {
                unsigned long p = std::stoul(w[1]);
                // 0 stands for unusable: a port above 65535, or a port or format that does not
                // start with a number, ends as a refused stream below.
                port = p <= 65535 ? static_cast<uint16_t>(p) : 0;
                for (size_t i = 3; i < w.size(); ++i)
                    formats.push_back(std::stoi(w[i]));
            } catch (const std::exception&) {
                port = 0;
            }
        } else if (kind == 'c') {
            auto w = words(value);
            if (w.size() < 3 || w[0] != "IN" || w[1] != "IP4")
                continue;
            std::string ip = w[2].substr(0, w[2].find('/'));
            // An address inside the audio section wins over one seen before it, whatever their
            // order of use elsewhere.
            if (in_audio)
                media_ip = ip;
            else if (!seen_audio)
                session_ip = ip;
        } else if (kind == 'a' && in_audio && value.rfind("rtpmap:", 0) == 0) {
            auto w = words(value.substr(7));
            if (w.size() >= 2) {
                // A bad payload number costs only its own rtpmap line, not the answer.
                try {
                    rtpmaps.emplace_back(std::stoi(w[0]), w[1]);
                } catch (const std::exception&) {
                }
            }
        }
    }
    if (!seen_audio) {
        why = "no audio stream in the SDP";
        return false;
    }
    if (port == 0) {
        why = "audio stream refused (port 0)";
        return false;
    }
    const std::string ip = media_ip.empty() ? session_ip : media_ip;
    struct sa probe;
    // The probe only tests that the address parses; its result is not used.
    if (ip.empty() || sa_set_str(&probe, ip.c_str(), port) != 0) {
        why = "no usable IPv4 connection address";
        return false;
    }
    // The far end's order decides: "8 0" gives PCMA although our offer lists PCMU first. Format
    // 101 matches neither codec and is passed over.
    for (int pt : formats) {
        std::string name;
        for (auto& [mapped, encoding] : rtpmaps)
            if (mapped == pt)
                name = encoding;
        std::transform(name.begin(), name.end(), name.begin(), ::toupper);
        // 0 and 8 are static payload types, so a missing rtpmap is fine, but one that names
        // another encoding rules the format out.
        if (pt == kPcmu && (name.empty() || name == "PCMU/8000") ) {
            remote = {ip, port, kPcmu, "PCMU"};
            return true;
        }
        if (pt == kPcma && (name.empty() || name == "PCMA/8000")) {
            remote = {ip, port, kPcma, "PCMA"};
            return true;
        }
    }
    why = "the far end takes neither PCMU nor PCMA";
    return false;
}

} // namespace voip::detail
