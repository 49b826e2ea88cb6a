/*
 * Reads the registration state out of the SIP account, turns it into a reason for the operator,
 * and can renew it and wait for the answer. State is read afresh from the account on each call,
 * and a library error counts as not registered.
 */
#include "engine/lines/sip_line.h"

#include "voip/account.h"
#include "voip/call.h"

#include <cstdint>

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

std::string SipLine::Problem::text() const
{
    switch (kind) {
    case Kind::none:
        return {};
    case Kind::waiting:
        return "登録の応答待ち";
    case Kind::no_answer:
        return "応答なし";
    case Kind::refused:
    case Kind::no_account:
        // Both kinds carry their own text, so they leave the switch for the shared return.
        break;
    }
    return refusal;
}

SipLine::Problem SipLine::registration_problem(const SipLine* line)
{
    if (!line || !line->pj_account)
        return {Problem::Kind::no_account, "アカウントを作成できません"};
    return line->registration_problem();
}

SipLine::Problem SipLine::registration_problem() const
{
    // Borrows the static overload's text for a missing account; given null, that one returns
    // before it could call back here.
    if (!pj_account)
        return registration_problem(nullptr);
    voip::AccountInfo info;
    try {
        info = pj_account->getInfo();
    } catch (const voip::Error& e) {
        return {Problem::Kind::no_account, e.what()};
    }
    if (info.regIsActive)
        return {};
    // Status 0 means no final answer has come yet, so this must be told apart before the codes are
    // judged.
    if (info.regStatus == 0)
        return {Problem::Kind::waiting, {}};
    // Our own time-out and a transport error: nothing came back.
    if ((info.regStatus == 408 && info.regStatusText == "Request Timeout") ||
        info.regStatusText.starts_with("Transport error"))
        return {Problem::Kind::no_answer, {}};
    return {Problem::Kind::refused, std::to_string(info.regStatus) + " " + info.regStatusText};
}

bool SipLine::reregister(std::chrono::milliseconds limit, std::stop_token stop)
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
    // The deadline is fixed once, so repeated wake-ups cannot stretch the limit.
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::uint64_t seen = 0;
        try {
            const voip::AccountInfo info = pj_account->getInfo();
            if (info.regIsActive)
                return true;
            if (info.regStatus != 0)
                return false;   // a final answer without the binding; the layer tries again by itself
            // Taken from the same snapshot as the status just judged, so the wait below is told
            // which state has been seen already.
            seen = info.version;
        } catch (const voip::Error&) {
            return false;
        }
        // Tested after the state was read, so even a limit of zero gets one look at it.
        if (std::chrono::steady_clock::now() >= until || stop.stop_requested())
            return false;
        pj_account->waitForChange(seen, until, stop);
    }
}
