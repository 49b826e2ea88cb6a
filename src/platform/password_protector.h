#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

// Turns a password into a form that can sit in the settings file and back.
// Here: libsodium secretbox under a random key kept in its own owner-only
// file; on Windows: DPAPI bound to the user's logon.
class PasswordProtector {
public:
    struct Error : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    explicit PasswordProtector(std::filesystem::path key_file);

    // True for text produced by protect(); a plain password never starts
    // with the marker in practice, which is how older files are told apart.
    static bool is_protected(const std::string& stored);

    std::string protect(const std::string& plain) const;    // may create the key file
    std::string unprotect(const std::string& stored) const; // throws Error

private:
    std::filesystem::path key_file_;
};
