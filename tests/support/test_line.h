#pragma once

#include "data/account_record.h"
#include "engine/lines/sip_line.h"

#include <memory>
#include <string>

// A line to `server` with `record` behind it, unregistered: its calls go
// straight to the far end. `record` must outlive the line.
std::shared_ptr<SipLine> line_to(const std::string& server, AccountRecord& record);
