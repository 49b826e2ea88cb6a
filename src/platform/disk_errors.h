#pragma once

#include <cerrno>

// Whether an errno value means no room to write: a full disk, or a quota
// (which Windows does not have).
inline bool is_no_room(int error)
{
#ifdef EDQUOT
    if (error == EDQUOT)
        return true;
#endif
    return error == ENOSPC;
}
