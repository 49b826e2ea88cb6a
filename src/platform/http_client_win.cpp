// WinHTTP: certificates are checked against the system's store, and the
// proxy is the one Windows is set to use.

#include "platform/http_client.h"

#include <windows.h>
#include <winhttp.h>

#include <cstdio>
#include <string>
#include <vector>

namespace platform {

namespace {

std::wstring wide(const std::string& text)
{
    if (text.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

struct Handle {
    HINTERNET h = nullptr;
    explicit Handle(HINTERNET handle) : h(handle) {}
    ~Handle()
    {
        if (h)
            WinHttpCloseHandle(h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    explicit operator bool() const { return h != nullptr; }
};

HttpError error_of(DWORD code)
{
    HttpError e;
    e.detail = "WinHTTP error " + std::to_string(code);
    switch (code) {
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
        e.kind = HttpError::Kind::tls;
        break;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case ERROR_WINHTTP_TIMEOUT:
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
        e.kind = HttpError::Kind::no_network;
        break;
    default:
        e.kind = HttpError::Kind::other;
        break;
    }
    return e;
}

HttpError last_error()
{
    return error_of(GetLastError());
}

class WinHttpClient : public HttpClient {
public:
    std::optional<HttpError> download(const std::string& url, const std::filesystem::path& file,
                                      const HttpProgress& progress, const std::atomic<bool>& cancel) override
    {
        const std::wstring wurl = wide(url);
        URL_COMPONENTS parts{};
        parts.dwStructSize = sizeof(parts);
        parts.dwHostNameLength = static_cast<DWORD>(-1);
        parts.dwUrlPathLength = static_cast<DWORD>(-1);
        parts.dwExtraInfoLength = static_cast<DWORD>(-1);
        if (!WinHttpCrackUrl(wurl.c_str(), 0, 0, &parts))
            return HttpError{HttpError::Kind::other, 0, "not a URL: " + url};
        const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
        std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
        if (parts.lpszExtraInfo)
            path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
        const bool https = parts.nScheme == INTERNET_SCHEME_HTTPS;

        Handle session(WinHttpOpen(L"Brenvik/1.0", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, 0));
        if (!session)  // before Windows 8.1
            session.h = WinHttpOpen(L"Brenvik/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
        if (!session)
            return last_error();
        WinHttpSetTimeouts(session.h, 0, 30000, 30000, 60000);
        Handle connection(WinHttpConnect(session.h, host.c_str(), parts.nPort, 0));
        if (!connection)
            return last_error();
        Handle request(WinHttpOpenRequest(connection.h, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                          WINHTTP_DEFAULT_ACCEPT_TYPES, https ? WINHTTP_FLAG_SECURE : 0));
        if (!request)
            return last_error();
        if (!WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
            !WinHttpReceiveResponse(request.h, nullptr))
            return last_error();

        DWORD status = 0;
        DWORD size = sizeof(status);
        WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                            &status, &size, WINHTTP_NO_HEADER_INDEX);
        if (status >= 400)
            return HttpError{HttpError::Kind::refused, static_cast<int>(status), "HTTP " + std::to_string(status)};
        std::uint64_t total = 0;
        wchar_t length[32] = {};
        size = sizeof(length);
        if (WinHttpQueryHeaders(request.h, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length, &size,
                                WINHTTP_NO_HEADER_INDEX))
            total = std::wcstoull(length, nullptr, 10);

        std::FILE* out = _wfopen(file.c_str(), L"wb");
        if (!out)
            return HttpError{HttpError::Kind::write_failed, 0, "cannot create " + file.string()};
        std::optional<HttpError> error;
        std::uint64_t done = 0;
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            if (cancel.load()) {
                error = HttpError{HttpError::Kind::cancelled, 0, "cancelled"};
                break;
            }
            DWORD read = 0;
            if (!WinHttpReadData(request.h, buffer.data(), static_cast<DWORD>(buffer.size()), &read)) {
                error = last_error();
                break;
            }
            if (read == 0) {
                if (total != 0 && done != total)
                    error = HttpError{HttpError::Kind::no_network, 0, "connection closed early"};
                break;
            }
            if (std::fwrite(buffer.data(), 1, read, out) != read) {
                const DWORD code = GetLastError();
                const bool full = code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL;
                error = HttpError{full ? HttpError::Kind::disk_full : HttpError::Kind::write_failed, 0,
                                  "write failed: " + std::to_string(code)};
                break;
            }
            done += read;
            if (progress)
                progress(done, total);
        }
        if (std::fclose(out) != 0 && !error)
            error = HttpError{HttpError::Kind::disk_full, 0, "write failed"};
        return error;
    }
};

} // namespace

std::unique_ptr<HttpClient> make_http_client()
{
    return std::make_unique<WinHttpClient>();
}

} // namespace platform
