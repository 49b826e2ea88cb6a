/*
 * Queries and renews one line's SIP registration through fresh getInfo() snapshots, turning a
 * missing account or a voip::Error into a plain result so that callers need no handler of their
 * own for it.
 */
#include "engine/sip_line.h"

#include "voip/account.h"
#include "voip/call.h"

#include <thread>

bool SipLine::registered() const
{
    if (!pj_account)
        return false;
    try {
        return pj_account->getInfo().regIsActive;
    } catch (const voip::Error&) {
        return false;
    }
}

// An empty string means registered; otherwise the text is for display, for example "SIP: 403
// Forbidden", or just "SIP: 403" when the status text is empty.
std::string SipLine::registration_problem() const
{
    if (!pj_account)
        return "回線がありません";
    try {
        const voip::AccountInfo info = pj_account->getInfo();
        if (info.regIsActive)
            return {};
        if (info.regStatus == 0)
            return "登録の応答待ち";
        return "SIP: " + std::to_string(info.regStatus) + (info.regStatusText.empty() ? "" : " " + info.regStatusText);
    } catch (const voip::Error& e) {
        return e.what();
    }
}

bool SipLine::reregister(std::chrono::milliseconds limit, const std::function<bool()>& cancelled)
{
    if (!pj_account)
        return false;
    try {
        if (!pj_account->getInfo().regIsConfigured)
            return true;   // an account without a registrar has nothing to lose
        pj_account->setRegistration(true);
    } catch (const voip::Error&) {
        return false;
    }
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        try {
            const voip::AccountInfo info = pj_account->getInfo();
            if (info.regIsActive)
                return true;
            if (info.regStatus != 0)
                return false;   // a final answer without the binding; the layer tries again by itself
        } catch (const voip::Error&) {
            return false;
        }
        // The limit is tested after the state, so even a limit of zero reads the registration
        // once; cancelled may be empty.
        if (std::chrono::steady_clock::now() >= until || (cancelled && cancelled()))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
