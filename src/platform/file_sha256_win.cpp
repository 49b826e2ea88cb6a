#include "platform/file_sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <system_error>
#include <vector>

std::string file_sha256(const std::filesystem::path& file)
{
    std::FILE* in = _wfopen(file.c_str(), L"rb");
    if (!in)
        throw std::filesystem::filesystem_error("cannot open", file, std::make_error_code(std::errc::io_error));
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0 ||
        BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) != 0) {
        if (algorithm)
            BCryptCloseAlgorithmProvider(algorithm, 0);
        std::fclose(in);
        throw std::filesystem::filesystem_error("no SHA-256", file, std::make_error_code(std::errc::not_supported));
    }
    std::vector<unsigned char> buffer(256 * 1024);
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
        BCryptHashData(hash, buffer.data(), static_cast<ULONG>(n), 0);
    const bool failed = std::ferror(in);
    std::fclose(in);
    unsigned char digest[32];
    BCryptFinishHash(hash, digest, sizeof(digest), 0);
    BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    if (failed)
        throw std::filesystem::filesystem_error("cannot read", file, std::make_error_code(std::errc::io_error));
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : digest) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}
