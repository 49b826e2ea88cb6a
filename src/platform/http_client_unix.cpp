// libcurl: it reads http_proxy, https_proxy and no_proxy itself.

#include "platform/http_client.h"

#include "platform/disk_errors.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

struct Transfer {
    std::FILE* out = nullptr;
    const HttpProgress* progress = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    int write_errno = 0;
    CURL* curl = nullptr;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    // The body of an error answer is not the file.
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400)
        return size * count;
    const std::size_t bytes = size * count;
    if (std::fwrite(data, 1, bytes, t->out) != bytes) {
        t->write_errno = errno;
        return 0;
    }
    return bytes;
}

int on_progress(void* user, curl_off_t total, curl_off_t done, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transfer*>(user);
    if (t->cancel->load())
        return 1;
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    // Nothing counts before the answer is known to be the body.
    if (*t->progress && status >= 200 && status < 300)
        (*t->progress)(static_cast<std::uint64_t>(done), static_cast<std::uint64_t>(total));
    return 0;
}

HttpError error_of(CURLcode code, const Transfer& t, const char* message)
{
    HttpError e;
    e.detail = message[0] ? message : curl_easy_strerror(code);
    switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
        e.kind = HttpError::Kind::cancelled;
        break;
    case CURLE_WRITE_ERROR:
        e.kind = is_no_room(t.write_errno) ? HttpError::Kind::disk_full : HttpError::Kind::write_failed;
        if (t.write_errno)
            e.detail = std::strerror(t.write_errno);
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        e.kind = HttpError::Kind::no_network;
        break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        e.kind = HttpError::Kind::tls;
        break;
    default:
        e.kind = HttpError::Kind::other;
        break;
    }
    return e;
}

class CurlClient : public HttpClient {
public:
    CurlClient()
    {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    }

    std::optional<HttpError> download(const std::string& url, const std::filesystem::path& file,
                                      const HttpProgress& progress, const std::atomic<bool>& cancel) override
    {
        Transfer t;
        t.progress = &progress;
        t.cancel = &cancel;
        t.out = std::fopen(file.c_str(), "wb");
        if (!t.out) {
            const int error = errno;
            return HttpError{is_no_room(error) ? HttpError::Kind::disk_full : HttpError::Kind::write_failed, 0,
                             file.string() + ": " + std::strerror(error)};
        }
        CURL* curl = curl_easy_init();
        if (!curl) {
            std::fclose(t.out);
            return HttpError{HttpError::Kind::other, 0, "curl_easy_init failed"};
        }
        t.curl = curl;
        char message[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
        // A stalled transfer ends rather than holding the operator forever.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "Brenvik/1.0");
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        const CURLcode code = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(curl);
        const bool closed = std::fclose(t.out) == 0;
        const int close_errno = errno;
        if (code != CURLE_OK)
            return error_of(code, t, message);
        if (status >= 400)
            return HttpError{HttpError::Kind::refused, static_cast<int>(status), "HTTP " + std::to_string(status)};
        if (!closed)
            return HttpError{is_no_room(close_errno) ? HttpError::Kind::disk_full : HttpError::Kind::write_failed, 0,
                             std::strerror(close_errno)};
        return std::nullopt;
    }
};

} // namespace

std::unique_ptr<HttpClient> make_http_client()
{
    return std::make_unique<CurlClient>();
}

} // namespace platform
