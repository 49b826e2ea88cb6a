// The Reason header of a final response, which any far end or gateway can
// send, from the SIP message to the text of the row it ends up in. The
// input is a whole response (decoded by libre as the call does) or a
// header value alone.
#include "fuzz_input.h"

#include "data/utf8_text.h"
#include "engine/check/verdict.h"
#include "voip/reason_header.h"

#include <re.h>

namespace {

bool fit_for_a_row(std::string_view text)
{
    if (first_invalid_utf8(text))
        return false;
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return true;
}

void check_reason(const std::optional<voip::Q850Reason>& found, int code, std::string_view phrase)
{
    if (!found)
        return;
    if (found->cause < 1 || found->cause > 127)
        __builtin_trap();
    for (char c : found->text)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
            __builtin_trap();
    check::Observation seen;
    seen.sip_times = {{100, 0.1}, {code, 0.5}};
    seen.last_code = code;
    seen.last_reason = std::string(phrase);
    seen.q850 = check::Q850Cause{found->cause, found->text};
    const check::Judgement j = check::judge(seen);
    if (const auto* verdict = std::get_if<check::Verdict>(&j); verdict && !fit_for_a_row(verdict->reason))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text = as_text(data, size);
    check_reason(voip::parse_q850_reason(text), 480, "Temporarily Unavailable");

    struct mbuf* mb = mbuf_alloc(size + 1);
    if (!mb)
        return 0;
    mbuf_write_mem(mb, data, size);
    mb->pos = 0;
    struct sip_msg* msg = nullptr;
    if (sip_msg_decode(&msg, mb) == 0) {
        if (!msg->req && msg->scode >= 300)
            check_reason(voip::q850_reason_of(*msg), msg->scode,
                         std::string_view(msg->reason.p ? msg->reason.p : "", msg->reason.l));
        mem_deref(msg);
    }
    mem_deref(mb);
    return 0;
}
