#pragma once

#include "engine/campaign/start_refusal.h"

#include <exception>
#include <string>
#include <vector>

// The refusals and warnings the window and the command both show, worded once.

// The SIP library cannot be started (the runner cannot be created).
StartRefusal sip_start_refusal(const std::exception& error);
// The settings file cannot be read (it is never replaced by defaults), or
// the log folder cannot be made: nothing starts.
StartRefusal settings_refusal(const std::exception& error);
StartRefusal log_folder_refusal(const std::exception& error);
// An account that did not register: its log line, and the warning that
// names them all ("回線{n}（内線 {extension}）: why").
std::string registration_failure_line(const std::string& failure);
StartRefusal registration_warning(const std::vector<std::string>& failures);
