/*
 * Hands the password to DPAPI and stores the resulting blob as base64 behind a marker. Windows
 * manages the key itself, so no key file is read or written here. unprotect() reverses the steps,
 * and returns text without the marker as it is.
 */
#include "platform/password_protector.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstring>

namespace {

constexpr const char* kPrefix = "dpapi:v1:";

// The first call reports the size including the terminating NUL, the second the characters written
// without it, hence the final resize: 3 bytes give 5, then 4. NOCRLF keeps the text on one line.
std::string to_base64(const BYTE* data, DWORD size)
{
    DWORD len = 0;
    CryptBinaryToStringA(data, size, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, nullptr, &len);
    std::string out(len, '\0');
    CryptBinaryToStringA(data, size, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, out.data(), &len);
    out.resize(len);
    return out;
}

} // namespace

PasswordProtector::PasswordProtector(std::filesystem::path key_file) : key_file_(std::move(key_file)) {}

bool PasswordProtector::is_protected(const std::string& stored)
{
    return stored.rfind(kPrefix, 0) == 0;
}

std::string PasswordProtector::protect(const std::string& plain) const
{
    DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
    DATA_BLOB out{};
    // With UI forbidden the call fails where it would otherwise prompt. No extra entropy is given,
    // so unprotect() must pass none either.
    if (!CryptProtectData(&in, L"Brenvik", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw Error("CryptProtectData failed");
    std::string text = kPrefix + to_base64(out.pbData, out.cbData);
    // DPAPI allocates the output buffer with LocalAlloc, and the caller has to free it.
    LocalFree(out.pbData);
    return text;
}

std::string PasswordProtector::unprotect(const std::string& stored) const
{
    if (!is_protected(stored))
        return stored;
    std::string encoded = stored.substr(std::strlen(kPrefix));
    DWORD len = 0;
    // This pass both validates the base64 and yields the size for the buffer; a length of 0 means
    // the input ends at its NUL.
    if (!CryptStringToBinaryA(encoded.c_str(), 0, CRYPT_STRING_BASE64, nullptr, &len, nullptr, nullptr))
        throw Error("protected password is damaged");
    std::string bin(len, '\0');
    CryptStringToBinaryA(encoded.c_str(), 0, CRYPT_STRING_BASE64, reinterpret_cast<BYTE*>(bin.data()), &len, nullptr, nullptr);
    DATA_BLOB in{len, reinterpret_cast<BYTE*>(bin.data())};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw Error("protected password belongs to another Windows user");
    // The blob has no terminator, so the length must be given.
    std::string plain(reinterpret_cast<char*>(out.pbData), out.cbData);
    // The decrypted copy is wiped before its memory goes back to the heap.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return plain;
}
