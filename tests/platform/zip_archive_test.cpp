/*
 * Checks by table which entry names is_safe_zip_name accepts: relative names split by forward
 * slashes, with or without one at the end, but no empty, dot or dot-dot part, drive letter,
 * backslash or control character.
 */
#include "platform/zip_archive.h"

#include <gtest/gtest.h>

namespace {

TEST(ZipArchive, OnlyPlainRelativeNamesAreSafe)
{
    const struct {
        const char* name;
        bool safe;
    } cases[] = {
        {"model/am/final.mdl", true},
        {"model/conf/", true},
        {"a", true},
        {"", false},
        {"/etc/passwd", false},
        {"../evil", false},
        {"model/../../evil", false},
        {"model/./x", false},
        {"model//x", false},
        {"..", false},
        {"C:/Windows/x", false},
        {"model\\..\\evil", false},
        {"model/\x01x", false},
        {"/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_safe_zip_name(c.name), c.safe) << c.name;
}

} // namespace
