/*
 * Registers the accounts as lines through the manager and runs each number check on one of them
 * with a new checker. check() sorts out undialable numbers, refuses while nothing is registered,
 * finds the line by its key and turns exceptions into a failure text; call() reduces that to a
 * verdict or nothing. Registering, disconnecting and hanging up share the endpoint lock, which a
 * check does not take.
 */
#include "engine/sip_client.h"

#include "engine/check/phone_number.h"
#include "engine/sip_manager.h"
#include "engine/trace.h"
#include "voip/endpoint.h"

SipClient::SipClient(speech::ModelLoader model_loader, CheckTiming timing_)
    : manager(std::make_unique<SipManager>()), speech(std::move(model_loader)), timing(timing_)
{
}

SipClient::~SipClient() = default;

bool SipClient::register_accounts(const AccountList& accounts)
{
    std::lock_guard lock(endpoint_lock);
    // A failed repeat registration clears the flag too, and check() then refuses every dialable
    // number.
    registered = manager->start(accounts);
    return registered;
}

std::vector<std::string> SipClient::registration_failures() const
{
    std::lock_guard lock(endpoint_lock);
    return manager->registration_failures;
}

void SipClient::hang_up_all()
{
    // Busy: the lines are being registered or taken down, so no call runs.
    std::unique_lock lock(endpoint_lock, std::try_to_lock);
    // Giving up when the lock is taken keeps an ending program from waiting behind a registration.
    if (!lock || !manager->ep)
        return;
    try {
        manager->ep->hangupAllCalls();
    } catch (const std::exception& e) {
        trace(std::string("[SipClient] hang up: ") + e.what());
    }
}

SipClient::Checked SipClient::check(int line_no, const std::string& number, const SettingsManager* settings)
{
    Checked checked;
    // Comes before the registration test, so a bad entry gets its ERROR row even with no line
    // registered.
    if (!dialable_number(number)) {
        trace("[" + number + "] 電話番号ではありません");
        checked.outcome = CheckOutcome{not_a_phone_number_result(number), std::nullopt};
        return checked;
    }
    if (!registered) {
        trace("SIP未登録");
        checked.failure = "SIP未登録";
        return checked;
    }
    const std::string key = "LINE_" + std::to_string(line_no);
    try {
        std::shared_ptr<SipLine> found = manager->get_line(key);
        if (!found) {
            trace("指定された回線が見つかりません: " + key);
            checked.failure = "指定された回線が見つかりません: " + key;
            return checked;
        }
        if (!manager->ep)
            throw std::runtime_error("the SIP endpoint is gone");
        // A speech model that cannot be loaded throws here and ends as this check's failure text.
        SipChecker checker(*manager->ep, found, speech, timing);
        checker.register_thread();
        checked.outcome = checker.check_number(number, settings);
    } catch (const std::exception& e) {
        trace("[SipClient] Call Error (Line " + std::to_string(line_no) + "): " + e.what());
        trace_error("[SipClient] check of " + number + " on line " + std::to_string(line_no) + " failed (" +
                    exception_type_name(e) + "): " + e.what());
        checked.failure = e.what();
    }
    return checked;
}

std::optional<CheckResult> SipClient::call(int line_no, const std::string& number, const SettingsManager* settings,
                                           std::string* failure)
{
    Checked checked = check(line_no, number, settings);
    // A path failure comes with an outcome and an empty failure text, so the text is built from
    // its cause.
    if (checked.outcome && checked.outcome->path_failure)
        checked.failure = "回線エラー (" + checked.outcome->path_failure->cause + ")";
    if (!checked.outcome || checked.outcome->path_failure) {
        // The caller's string is written only when there is no verdict; otherwise it keeps its old
        // content.
        if (failure)
            *failure = checked.failure;
        return std::nullopt;
    }
    return std::move(checked.outcome->result);
}

std::shared_ptr<SipLine> SipClient::line(int line_no) const
{
    return registered ? manager->get_line("LINE_" + std::to_string(line_no)) : nullptr;
}

void SipClient::disconnect()
{
    std::lock_guard lock(endpoint_lock);
    manager->stop();
    registered = false;
}
