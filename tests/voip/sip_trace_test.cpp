// The trace reader decides what the tests believe our side sent.
#include "support/sip_trace.h"

#include <gtest/gtest.h>

namespace {

// Two messages as sipp 3.6.1 writes them with -trace_msg (CRLF inside
// the messages, LF around them).
const std::string kTrace =
    "----------------------------------------------- 2026-12-15 04:52:22.745967\n"
    "UDP message received [200] bytes :\n"
    "\n"
    "REGISTER sip:127.0.0.1:5060 SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 127.0.0.1:40000;branch=z9hG4bK1\r\n"
    "contact:   <sip:alice@127.0.0.1:40000>;expires=0;ext=201  \r\n"
    "Content-Length: 4\r\n"
    "\r\n"
    "body\n"
    "\n"
    "----------------------------------------------- 2026-12-15 04:52:22.746668\n"
    "UDP message sent (80 bytes):\n"
    "\n"
    "SIP/2.0 200 OK\r\n"
    "Contact: <sip:alice@127.0.0.1:40000>;expires=0;ext=201\r\n"
    "Content-Length: 0\r\n"
    "\r\n"
    "\n";

// `authorization` is one complete header line without its CRLF, so the same helper also builds a
// request with no credentials at all. The request URI is fixed and may differ from the digest's
// uri field.
SipMessage request_with(const std::string& method, const std::string& authorization)
{
    SipMessage m;
    m.received = true;
    m.text = method + " sip:0312345678@127.0.0.1:5060 SIP/2.0\r\n" + authorization + "\r\nContent-Length: 0\r\n\r\n";
    return m;
}

}  // namespace

TEST(SipTraceTest, ReadsDirectionStartLineHeadersAndBody)
{
    auto messages = parse_sipp_trace(kTrace);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[0].received);
    EXPECT_EQ(messages[0].method(), "REGISTER");
    EXPECT_EQ(messages[0].status(), 0);
    // The trace writes the name in lower case and pads the value with blanks. Lookup must ignore
    // case and trim both ends, yet keep the parameters.
    EXPECT_EQ(messages[0].header("Contact"), "<sip:alice@127.0.0.1:40000>;expires=0;ext=201");
    // expires=0 is a parameter of Contact here, not a header of its own, and an absent header
    // reads as an empty string.
    EXPECT_EQ(messages[0].header("Expires"), "");
    // Content-Length says 4, but the LF that ends the body's line in the trace stays in the
    // result.
    EXPECT_EQ(messages[0].body(), "body\n");
    EXPECT_FALSE(messages[1].received);
    EXPECT_EQ(messages[1].status(), 200);
    EXPECT_EQ(messages[1].method(), "");
    EXPECT_EQ(received_requests(kTrace, "REGISTER").size(), 1u);
    EXPECT_TRUE(received_requests(kTrace, "INVITE").empty());
}

TEST(SipTraceTest, DigestMatchesKnownAnswers)
{
    // RFC 2617, 3.5 (qop=auth), written the way libre spaces it.
    SipMessage rfc = request_with("GET",
        "Authorization: Digest username=\"Mufasa\", realm=\"testrealm@host.com\", "
        "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"/dir/index.html\", qop=auth, nc=00000001, "
        "cnonce=\"0a4f113b\", response=\"6629fae49393a05397450978507c4ef1\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
    // The response was computed over uri="/dir/index.html", so it matches only if the uri is taken
    // from the header and not from the request line.
    EXPECT_TRUE(digest_valid(rfc, "Circle Of Life"));
    EXPECT_FALSE(digest_valid(rfc, "circle of life"));

    // Written by sipp's [authentication], no spaces, in a Proxy-Authorization.
    SipMessage sipp = request_with("INVITE",
        "Proxy-Authorization: Digest username=\"eve\",realm=\"asterisk\",cnonce=\"6b8b4567\",nc=00000001,qop=auth,"
        "uri=\"sip:127.0.0.1:52000\",nonce=\"16720n1\",response=\"280cd28b9c831ba545a472183349fb1a\",algorithm=MD5");
    EXPECT_TRUE(digest_valid(sipp, "pw"));
    // The method is part of the digest.
    sipp.text.replace(0, 6, "CANCEL");
    EXPECT_FALSE(digest_valid(sipp, "pw"));

    EXPECT_FALSE(digest_valid(request_with("INVITE", "Max-Forwards: 70"), "pw"));
}
