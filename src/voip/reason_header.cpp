/*
 * Finds the first Q.850 reason in a SIP message's Reason headers with a small hand-written parser.
 * q850_reason_of has libre walk the headers and hands each value to parse_q850_reason, which moves
 * one Cursor over the text and lets reason_value consume one comma-separated entry at a time. The
 * cursor's position is what the steps share, so each must leave it just behind what it accepted. A
 * broken entry ends the search in its own header only; the walk then goes on to the next one.
 */
#include "voip/reason_header.h"

#include <re.h>

#include <cstring>

namespace voip {

namespace {

bool is_token_char(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // strchr also matches the terminating NUL of its string, so without the first test a NUL byte
    // would pass as a token character.
    return c != '\0' && std::strchr("-.!%*_+`'~", c) != nullptr;
}

// Folds ASCII letters only, whatever the locale: "q.850" equals "Q.850".
bool same_word(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// A reader over one header value; every step returns false where the
// grammar is broken.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool at_end() const { return pos_ >= text_.size(); }
    // '\0' at the end lets callers compare with a wanted character without testing for the end
    // first.
    char peek() const { return at_end() ? '\0' : text_[pos_]; }
    // Checks no bound: call it only after peek() or at_end() has shown that a character is there.
    void skip() { ++pos_; }

    void skip_space()
    {
        while (!at_end() && (text_[pos_] == ' ' || text_[pos_] == '\t'))
            ++pos_;
    }

    // `out` is a view into the header text, not a copy. With no token character at the position it
    // fails and the position stays.
    bool token(std::string_view& out)
    {
        const std::size_t start = pos_;
        while (!at_end() && is_token_char(text_[pos_]))
            ++pos_;
        out = text_.substr(start, pos_ - start);
        return !out.empty();
    }

    // quoted-string of RFC 3261, unescaped. Control characters, quoted or
    // not, break it: the text ends up in a result row.
    bool quoted(std::string& out)
    {
        out.clear();
        if (peek() != '"')
            return false;
        ++pos_;
        while (!at_end()) {
            // Unsigned, so that bytes from 0x80 up (UTF-8 text) do not turn negative and fall
            // under the control character test.
            const auto c = static_cast<unsigned char>(text_[pos_++]);
            if (c == '"')
                return true;
            if (c == '\\') {
                if (at_end())
                    return false;
                const auto escaped = static_cast<unsigned char>(text_[pos_++]);
                if (escaped < 0x20 || escaped == 0x7f)
                    return false;
                out += static_cast<char>(escaped);
            } else if ((c < 0x20 && c != '\t') || c == 0x7f) {
                return false;
            } else {
                out += static_cast<char>(c);
            }
        }
        return false;   // no closing quote
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// cause = 1*DIGIT, in 1-127 for Q.850.
std::optional<int> cause_number(std::string_view digits)
{
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // Tested per digit, so the value never passes 1279 and a long run of digits cannot
        // overflow.
        if (value > 127)
            return std::nullopt;
    }
    // Catches 0 and also an empty value, as in a bare ";cause".
    if (value < 1)
        return std::nullopt;
    return value;
}

enum class Step { found, other, broken };

// One reason-value: protocol *(SEMI name [EQUAL (token / quoted-string)]).
Step reason_value(Cursor& in, Q850Reason& found)
{
    in.skip_space();
    std::string_view protocol;
    if (!in.token(protocol))
        return Step::broken;
    // Parameters of other protocols are still parsed in full: a comma inside their quoted text
    // must not be taken for the end of the entry.
    const bool q850 = same_word(protocol, "Q.850");
    std::optional<int> cause;
    bool has_text = false;
    std::string text;
    for (;;) {
        in.skip_space();
        if (in.at_end() || in.peek() == ',')
            break;
        if (in.peek() != ';')
            return Step::broken;
        in.skip();
        in.skip_space();
        std::string_view name;
        if (!in.token(name))
            return Step::broken;
        in.skip_space();
        std::string_view value;
        std::string quoted_value;
        bool quoted = false;
        // A name without '=' is valid and leaves the value empty.
        if (in.peek() == '=') {
            in.skip();
            in.skip_space();
            if (in.peek() == '"') {
                if (!in.quoted(quoted_value))
                    return Step::broken;
                quoted = true;
            } else if (!in.token(value)) {
                return Step::broken;
            }
        }
        if (!q850)
            continue;
        if (same_word(name, "cause")) {
            if (cause || quoted)
                return Step::broken;
            cause = cause_number(value);
            if (!cause)
                return Step::broken;
        } else if (same_word(name, "text")) {
            // A flag of its own, since text="" is a legal first text and a second one must still
            // be noticed.
            if (has_text)
                return Step::broken;
            has_text = true;
            text = quoted ? quoted_value : std::string(value);
        }
    }
    if (!q850)
        return Step::other;
    if (!cause)
        return Step::broken;
    // `found` is filled only here, once the whole entry has proved good.
    found.cause = *cause;
    found.text = std::move(text);
    return Step::found;
}

bool take_q850(const struct sip_hdr* hdr, const struct sip_msg*, void* arg)
{
    auto* out = static_cast<std::optional<Q850Reason>*>(arg);
    *out = parse_q850_reason(std::string_view(hdr->val.p, hdr->val.l));
    return out->has_value();   // true stops the walk
}

} // namespace

std::optional<Q850Reason> parse_q850_reason(std::string_view value)
{
    Cursor in(value);
    for (;;) {
        Q850Reason found;
        switch (reason_value(in, found)) {
        case Step::found:
            return found;
        case Step::broken:
            return std::nullopt;
        case Step::other:
            break;
        }
        // After Step::other the cursor is at the end or on a comma. In `SIP;cause=480,
        // Q.850;cause=20` the first round stops at the comma, the second returns cause 20.
        if (in.at_end())
            return std::nullopt;
        in.skip();   // the comma before the next value
    }
}

std::optional<Q850Reason> q850_reason_of(const struct sip_msg& msg)
{
    std::optional<Q850Reason> found;
    sip_msg_hdr_apply(&msg, true, SIP_HDR_REASON, take_q850, &found);
    return found;
}

} // namespace voip
