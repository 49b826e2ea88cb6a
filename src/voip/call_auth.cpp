/*
 * Answers an INVITE's digest challenges from the account's credentials, up to a limit that stops
 * endless retries.
 */
#include "voip/call_auth.h"

#include "voip/account_core.h"

#include <re.h>

namespace voip::detail {

void CallAuth::destroy(void* arg)
{
    // The object was built by placement new in libre's memory: only its destructor runs here, and
    // libre frees the block.
    static_cast<CallAuth*>(arg)->~CallAuth();
}

int CallAuth::handler(char** username, char** password, const char* realm, void* arg)
{
    auto* self = static_cast<CallAuth*>(arg);
    if (++self->challenges > AccountCore::kMaxChallenges)
        return EAUTH;
    return self->account->credentials(username, password, realm);
}

} // namespace voip::detail
