#pragma once

#include "support/child_process.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// The program `name` as found on PATH ("" when it is not), for ChildProcess,
// which does not search.
std::string program_on_path(const std::string& name);

// tests/support/model_hub.py on a free port of 127.0.0.1, serving the files
// of `root`; stopped by PID when the object goes.
class ModelHub {
public:
    // `options`: more arguments of the script ("--rate", "1000", ...).
    ModelHub(const std::filesystem::path& root, std::vector<std::string> options = {});

    bool running() const { return port_ != 0; }
    const std::string& why_not() const { return why_not_; }
    // "http://127.0.0.1:PORT" (https with --cert).
    std::string address() const;

private:
    std::unique_ptr<ChildProcess> child_;
    int port_ = 0;
    bool tls_ = false;
    std::string why_not_;
};
