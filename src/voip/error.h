#pragma once

#include <cerrno>
#include <stdexcept>
#include <string>

// The Windows C library lacks this errno value; libre numbers the others it
// lacks from 200 on.
#ifndef ESHUTDOWN
#define ESHUTDOWN 250
#endif

namespace voip {

// What every failing operation of the layer throws: a status (an errno value
// or a SIP status code), the operation that failed and why.
class Error : public std::runtime_error {
public:
    Error(int status, std::string title, std::string reason);

    int status;
    std::string title;
    std::string reason;

    // "{title}: {reason} (status {status})"
    std::string info() const { return what(); }
};

} // namespace voip
