#pragma once

// The digest answers of one INVITE. Plain C++.


#include <memory>

namespace voip::detail {

class AccountCore;

// The digest state of one INVITE: libre holds it (a reference-counted
// libre object) for as long as the session may still be challenged, even
// after we let the call go.
struct CallAuth {
    std::shared_ptr<AccountCore> account;
    int challenges = 0;

    // libre's destructor and digest callback for it.
    static void destroy(void* arg);
    static int handler(char** username, char** password, const char* realm, void* arg);
};

} // namespace voip::detail
