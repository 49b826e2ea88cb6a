#include "engine/sip_line.h"

#include "voip/account.h"
#include "voip/call.h"
