#include "engine/lines/line_name.h"

#include <gtest/gtest.h>

namespace {

// Two accounts on one server read apart by their line, the extension
// naming it where there is one.
TEST(LineName, NumbersFromOneWithTheExtensionOrElseTheAccount)
{
    auto account = [](const char* extension) {
        AccountRecord record;
        record.server = "127.0.0.1:5070";
        record.user = "demo";
        record.extension = extension;
        return record;
    };
    const struct {
        std::size_t index;
        AccountRecord account;
        const char* name;
    } cases[] = {
        {0, account("201"), "回線1（内線 201）"},
        {1, account("202"), "回線2（内線 202）"},
        {11, account("\u3000212 "), "回線12（内線 212）"},
        {2, account(""), "回線3（demo@127.0.0.1:5070）"},
        {3, account(" "), "回線4（demo@127.0.0.1:5070）"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(line_name(c.index, c.account), c.name);
}

} // namespace
