#include "platform/file_sha256.h"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

std::string file_sha256(const std::filesystem::path& file)
{
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in)
        throw std::filesystem::filesystem_error("cannot open", file, std::error_code(errno, std::generic_category()));
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<unsigned char> buffer(256 * 1024);
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
        crypto_hash_sha256_update(&state, buffer.data(), n);
    const bool failed = std::ferror(in);
    const int error = errno;
    std::fclose(in);
    if (failed)
        throw std::filesystem::filesystem_error("cannot read", file, std::error_code(error, std::generic_category()));
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof(hex), digest, sizeof(digest));
    return hex;
}
