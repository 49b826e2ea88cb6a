/*
 * Checks how a Q.850 cause and its text are taken from SIP Reason headers, at two levels. The
 * first table feeds bare header values to parse_q850_reason(). The second wraps header lines in a
 * complete 480 response, has libre decode it and passes the message to q850_reason_of(), which
 * covers several headers and the spelling of their name. In both tables cause 0 means that no
 * result may come back, and the text is then not compared.
 */
#include "voip/reason_header.h"

#include <re.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// One header value and what must come of it. Zero can mark "nothing" because a cause of 0 is
// itself refused, as the cause_zero row shows.
struct ReasonCase {
    const char* name;
    const char* value;
    int cause;          // 0: nothing taken
    const char* text;
};

class Q850Reason : public testing::TestWithParam<ReasonCase> {};

TEST_P(Q850Reason, TakesTheNetworksCauseAndNothingElse)
{
    const auto& c = GetParam();
    const auto found = voip::parse_q850_reason(c.value);
    if (c.cause == 0) {
        // The streamed cause is evaluated only when the expectation fails, that is, when there is
        // a result to read it from.
        EXPECT_FALSE(found) << found->cause;
        return;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(found->cause, c.cause);
    EXPECT_EQ(found->text, c.text);
}

// Accepted causes run from 1 to 127, so 127 passes and 128 yields nothing. A comma inside quotes
// doesn't end a value: in after_a_sip_value the list splits after the closing quote, and 20 is
// found behind it. Of two Q.850 values the first wins (18, not 19), but two causes within one
// value void it. A malformed value also spoils what follows on its line, so
// broken_value_before_q850 gives nothing despite its valid 20.
INSTANTIATE_TEST_SUITE_P(Voip, Q850Reason, testing::Values(
    // What gateways send.
    ReasonCase{"cause_and_text", R"(Q.850;cause=20;text="Subscriber absent")", 20, "Subscriber absent"},
    ReasonCase{"cause_alone", "Q.850;cause=1", 1, ""},
    ReasonCase{"spaces_around_everything", R"(  Q.850 ; cause = 34 ; text = "No circuit" )", 34, "No circuit"},
    ReasonCase{"protocol_in_any_case", "q.850;CAUSE=17", 17, ""},
    ReasonCase{"text_before_cause", R"(Q.850;text="Number changed";cause=22)", 22, "Number changed"},
    ReasonCase{"unquoted_text", "Q.850;cause=19;text=NoAnswer", 19, "NoAnswer"},
    ReasonCase{"escaped_quote_in_text", R"(Q.850;cause=21;text="say \"no\"")", 21, R"(say "no")"},
    ReasonCase{"utf8_text", "Q.850;cause=1;text=\"欠番\"", 1, "欠番"},
    ReasonCase{"other_parameters", R"(Q.850;cause=16;location=LN;x-extra="a,b")", 16, ""},
    ReasonCase{"leading_zeros", "Q.850;cause=034", 34, ""},
    ReasonCase{"highest_cause", "Q.850;cause=127", 127, ""},
    // A list: the Q.850 value wherever it stands.
    ReasonCase{"after_a_sip_value", R"(SIP;cause=480;text="Temporarily, Unavailable", Q.850;cause=20)", 20, ""},
    ReasonCase{"first_of_two", "Q.850;cause=18, Q.850;cause=19", 18, ""},
    // Other protocols and broken values say nothing.
    ReasonCase{"sip_only", R"(SIP;cause=404;text="Not Found")", 0, ""},
    ReasonCase{"empty", "", 0, ""},
    ReasonCase{"blank", "   ", 0, ""},
    ReasonCase{"no_cause", R"(Q.850;text="Unallocated")", 0, ""},
    ReasonCase{"empty_cause", "Q.850;cause=", 0, ""},
    ReasonCase{"cause_zero", "Q.850;cause=0", 0, ""},
    ReasonCase{"cause_above_127", "Q.850;cause=128", 0, ""},
    ReasonCase{"cause_overflowing", "Q.850;cause=99999999999999999999", 0, ""},
    ReasonCase{"negative_cause", "Q.850;cause=-1", 0, ""},
    ReasonCase{"cause_with_letters", "Q.850;cause=2x", 0, ""},
    ReasonCase{"quoted_cause", R"(Q.850;cause="20")", 0, ""},
    ReasonCase{"two_causes", "Q.850;cause=20;cause=1", 0, ""},
    ReasonCase{"unterminated_text", R"(Q.850;cause=20;text="Subscriber)", 0, ""},
    ReasonCase{"control_character_in_text", "Q.850;cause=20;text=\"a\x01b\"", 0, ""},
    ReasonCase{"no_semicolon", "Q.850 cause=20", 0, ""},
    ReasonCase{"protocol_prefix_only", "Q.8500;cause=20", 0, ""},
    ReasonCase{"broken_value_before_q850", "SIP;;cause=480, Q.850;cause=20", 0, ""},
    ReasonCase{"trailing_comma", "SIP;cause=480,", 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A final response as libre hands it to the call: every Reason header is
// looked at, in order, whether a gateway lists the values on one line or
// sends one header each.
struct MessageCase {
    // The name becomes part of the test's name, so it must be unique in its table and keep to
    // letters, digits and underscores.
    const char* name;
    // Complete header lines, each with its own CRLF, since they are pasted between CSeq and
    // Content-Length; an empty string leaves the response well formed.
    const char* headers;
    int cause;
    const char* text;
};

class Q850ReasonOfResponse : public testing::TestWithParam<MessageCase> {};

TEST_P(Q850ReasonOfResponse, ComesFromAnyReasonHeader)
{
    const auto& c = GetParam();
    const std::string response = std::string("SIP/2.0 480 Temporarily Unavailable\r\n"
                                             "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK1\r\n"
                                             "From: <sip:1001@127.0.0.1>;tag=a\r\n"
                                             "To: <sip:0312345678@127.0.0.1>;tag=b\r\n"
                                             "Call-ID: c1\r\n"
                                             "CSeq: 1 INVITE\r\n") +
                                 c.headers + "Content-Length: 0\r\n\r\n";
    struct mbuf* mb = mbuf_alloc(response.size());
    ASSERT_NE(mb, nullptr);
    ASSERT_EQ(mbuf_write_mem(mb, reinterpret_cast<const uint8_t*>(response.data()), response.size()), 0);
    // Writing moved the position to the end of the buffer, and the decoder reads from the
    // position, so it has to go back to the start.
    mb->pos = 0;
    struct sip_msg* msg = nullptr;
    ASSERT_EQ(sip_msg_decode(&msg, mb), 0);
    const auto found = voip::q850_reason_of(*msg);
    // The result is read after message and buffer are released, so its text has to be its own and
    // not point into the packet.
    mem_deref(msg);
    mem_deref(mb);
    if (c.cause == 0) {
        EXPECT_FALSE(found);
        return;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(found->cause, c.cause);
    EXPECT_EQ(found->text, c.text);
}

// Unlike a malformed value within a line, a header that yields nothing doesn't stop the search: in
// after_a_broken_header 999 is out of range, and the next header supplies 34. That header is spelt
// "reason", so the name has to match in any case.
INSTANTIATE_TEST_SUITE_P(Voip, Q850ReasonOfResponse, testing::Values(
    MessageCase{"none", "", 0, ""},
    MessageCase{"one_header", "Reason: Q.850;cause=20;text=\"Subscriber absent\"\r\n", 20, "Subscriber absent"},
    MessageCase{"after_a_sip_header", "Reason: SIP;cause=480\r\nReason: Q.850;cause=20\r\n", 20, ""},
    MessageCase{"listed_on_one_line", "Reason: SIP;cause=480;text=\"a, b\", Q.850;cause=18\r\n", 18, ""},
    MessageCase{"after_a_broken_header", "Reason: Q.850;cause=999\r\nreason: Q.850;cause=34\r\n", 34, ""},
    MessageCase{"sip_only", "Reason: SIP;cause=480\r\n", 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
