#pragma once

#include <string>

// An account's server text "host:port", split at its single colon.
struct ServerAddress {
    std::string host;
    std::string port;
};

// Throws std::invalid_argument unless `server` holds exactly one colon, a
// host before it and a decimal port after it.
ServerAddress split_server(const std::string& server);
