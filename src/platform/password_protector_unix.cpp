/*
 * Stores a password as a marker followed by base64 of nonce, authentication tag and ciphertext,
 * and turns that text back. Both directions need the same key file, but only protect() may create
 * it; unprotect() treats a missing one as an error, since a new random key could not open an old
 * box. Each operation reads the key from disk, uses it once and wipes its copy after the cipher
 * call. Text without the marker passes through unprotect() unchanged.
 */
#include "platform/password_protector.h"

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kPrefix = "sodium:v1:";
using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Runs before the libsodium work of both directions. Repeated calls are fine: sodium_init()
// returns 1 when the library is already set up, and only a negative result is a failure.
void init_sodium()
{
    if (sodium_init() < 0)
        throw PasswordProtector::Error("libsodium could not be initialised");
}

std::string errno_text(const std::filesystem::path& file)
{
    return file.string() + ": " + std::strerror(errno);
}

// Returns false only when the file does not exist, which lets the caller choose between creating a
// key and giving up. Other open failures and short reads throw, so an existing key is not replaced
// because it was unreadable for a moment.
bool read_key(const std::filesystem::path& file, Key& key)
{
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return false;
        throw PasswordProtector::Error("cannot read key " + errno_text(file));
    }
    ssize_t got = ::read(fd, key.data(), key.size());
    ::close(fd);
    if (got != static_cast<ssize_t>(key.size()))
        throw PasswordProtector::Error("key file is damaged: " + file.string());
    return true;
}

Key load_or_create_key(const std::filesystem::path& file)
{
    Key key;
    if (read_key(file, key))
        return key;
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path());
    randombytes_buf(key.data(), key.size());
    // O_EXCL: when another writer won the race, use its key instead.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        // The other writer's key must replace the random one already in `key`, or this password
        // would be encrypted under a key that is on no disk.
        if (errno == EEXIST && read_key(file, key))
            return key;
        throw PasswordProtector::Error("cannot create key " + errno_text(file));
    }
    ssize_t put = ::write(fd, key.data(), key.size());
    // The key has to reach the disk before anything is encrypted with it; a password that outlived
    // its key would be lost.
    bool ok = put == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    // A partly written file would be taken for a damaged key on the next run and, because of
    // O_EXCL, would also block a new one.
    if (!ok) {
        ::unlink(file.c_str());
        throw PasswordProtector::Error("cannot write key " + errno_text(file));
    }
    return key;
}

} // namespace

PasswordProtector::PasswordProtector(std::filesystem::path key_file) : key_file_(std::move(key_file)) {}

bool PasswordProtector::is_protected(const std::string& stored)
{
    return stored.rfind(kPrefix, 0) == 0;
}

std::string PasswordProtector::protect(const std::string& plain) const
{
    init_sodium();
    Key key = load_or_create_key(key_file_);
    // Layout is nonce (24 bytes), tag (16), then ciphertext as long as the password: 8 characters
    // give 48 bytes, which become 64 base64 characters after the marker.
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
    unsigned char* nonce = box.data();
    // A fresh nonce per call is required, as secretbox must not see one twice under the same key.
    // It also makes equal passwords give different texts.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce, key.data());
    sodium_memzero(key.data(), key.size());
    std::string encoded(sodium_base64_encoded_len(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts a terminating NUL, which must not end up in the stored text.
    encoded.resize(std::strlen(encoded.c_str()));
    return kPrefix + encoded;
}

std::string PasswordProtector::unprotect(const std::string& stored) const
{
    if (!is_protected(stored))
        return stored;
    init_sodium();
    std::string encoded = stored.substr(std::strlen(kPrefix));
    // Base64 text is longer than the bytes it encodes, so its own length is room enough.
    std::vector<unsigned char> box(encoded.size());
    size_t len = 0;
    // The minimum length also protects the subtraction below, which is unsigned and would wrap to
    // a huge size for a short box.
    if (sodium_base642bin(box.data(), box.size(), encoded.data(), encoded.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0
        || len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        throw Error("protected password is damaged");
    Key key;
    if (!read_key(key_file_, key))
        throw Error("key file is missing: " + key_file_.string());
    std::string plain(len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    // The tag is verified first, so a wrong key or altered text gives a nonzero result, not
    // garbage.
    int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                        box.data() + crypto_secretbox_NONCEBYTES,
                                        len - crypto_secretbox_NONCEBYTES, box.data(), key.data());
    // Wiped before the result is looked at, so the failing path leaves no key behind either.
    sodium_memzero(key.data(), key.size());
    if (rc != 0)
        throw Error("protected password does not match the key " + key_file_.string());
    return plain;
}
