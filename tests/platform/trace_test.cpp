/*
 * Captures standard output around one ready line and one line built by a callable, first with the
 * switch on, then off.
 */
#include "platform/trace.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The switch is the process's: put it back for the other tests.
struct ShownAgain {
    ~ShownAgain() { set_trace_shown(true); }
};

} // namespace

TEST(Trace, LinesReachStandardOutputOnlyWhileShownAndAreBuiltOnlyThen)
{
    ShownAgain restore;
    struct Case {
        bool shown;
        const char* expected;
    };
    for (const Case c : {Case{true, "plain\nbuilt 1\n"}, Case{false, ""}}) {
        SCOPED_TRACE(c.shown);
        set_trace_shown(c.shown);
        // Counts the callable's runs: shown, it reaches 1 and prints "built 1"; hidden, it must
        // stay 0.
        int built = 0;
        testing::internal::CaptureStdout();
        trace("plain");
        trace([&] { return "built " + std::to_string(++built); });
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected);
        EXPECT_EQ(built, c.shown ? 1 : 0) << "a line nobody sees is not built";
    }
}
