/*
 * Fills the caller's record, which the line points to without owning, and creates an account with
 * matching digest credentials.
 */
#include "support/test_line.h"

#include "voip/account.h"

std::shared_ptr<SipLine> line_to(const std::string& server, AccountRecord& record)
{
    record.server = server;
    record.extension = "201";
    record.user = "1001";
    record.password = "secret";
    auto line = std::make_shared<SipLine>();
    line->account = &record;
    line->pj_account = std::make_shared<voip::Account>();
    voip::AccountConfig config;
    // No registrar is named, only an identity.
    config.idUri = "sip:1001@127.0.0.1";
    config.sipConfig.authCreds.emplace_back("digest", "asterisk", "1001", 0, "secret");
    line->pj_account->create(config);
    return line;
}
