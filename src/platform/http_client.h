#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// Why a download did not bring the whole body.
struct HttpError {
    enum class Kind {
        no_network,   // no name resolution, no route, refused or cut connection, timeout
        refused,      // the server (or a proxy) answered with an HTTP error status
        tls,          // the peer's certificate or the TLS handshake failed
        disk_full,    // no room to write the body
        write_failed, // the file could not be written for another reason
        cancelled,    // the caller asked to stop
        other,
    };
    Kind kind = Kind::other;
    int status = 0;       // the HTTP status for `refused`
    std::string detail;   // the library's own words, for the trace
};

// Bytes written so far and the whole length (0 while unknown). Called on
// the downloading thread.
using HttpProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// HTTPS GET with the peer's certificate always checked; the system's proxy
// settings apply. One request at a time per client.
class HttpClient {
public:
    virtual ~HttpClient() = default;

    // Writes the body of `url` to `file` (created or truncated). Redirects
    // are followed. `cancel` is read while the transfer runs. On an error
    // the file may hold part of the body: the caller removes it.
    virtual std::optional<HttpError> download(const std::string& url, const std::filesystem::path& file,
                                              const HttpProgress& progress, const std::atomic<bool>& cancel) = 0;
};

// The platform's client: libcurl, or WinHTTP on Windows.
std::unique_ptr<HttpClient> make_http_client();

} // namespace platform
