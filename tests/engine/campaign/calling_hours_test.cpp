/*
 * Tables of edge cases check how a typed time becomes minutes since midnight, whether a run may
 * start at a given moment with a given end time, and when that end is reached. The last two checks
 * take the moment as an argument. The tests build it for today with a chosen time, so results do
 * not hang on the hour they run at.
 */
#include "engine/campaign/calling_hours.h"
#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>

namespace {

// Today at hh:mm:ss local time.
std::chrono::system_clock::time_point local(int hh, int mm, int ss = 0)
{
    std::tm tm = local_tm(std::chrono::system_clock::now());
    tm.tm_hour = hh;
    tm.tm_min = mm;
    tm.tm_sec = ss;
    // Lets mktime work out daylight saving for the new hour; the flag of the current moment could
    // shift the result by an hour on a day the clocks change.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

TEST(CallingHours, TimeOfDayTakesOneOrTwoDigitsAndNothingAround)
{
    const struct {
        const char* text;
        std::optional<int> minute;
    } cases[] = {
        {"8:05", 8 * 60 + 5}, {"08:5", 8 * 60 + 5}, {"0:0", 0}, {"23:59", 23 * 60 + 59},
        {"24:00", std::nullopt}, {"12:60", std::nullopt}, {"123:00", std::nullopt}, {"12:000", std::nullopt},
        {" 12:00", std::nullopt}, {"12:00 ", std::nullopt}, {"12", std::nullopt}, {"12:", std::nullopt},
        {":30", std::nullopt}, {"+1:00", std::nullopt}, {"", std::nullopt},
        // As Japanese input methods type them: full-width digits and colon.
        {"１８：００", 18 * 60}, {"８：５", 8 * 60 + 5}, {"1２:00", 12 * 60}, {"１８:０0", 18 * 60},
        {"２４：００", std::nullopt}, {"１８．００", std::nullopt}, {"１８\u3000：００", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_time_of_day(c.text), c.minute) << c.text;
}

// Calls only from 08:00 to 20:59, and an end time from 08:01 to 21:00 that
// lies ahead of now.
TEST(CallingHours, WindowAndEndTimeEdges)
{
    // At 21:00:00 an end of 21:00 is no longer ahead either, yet the forbidden hours win. 9:0 at
    // noon is within the range but past, so its title differs from that of 21:01.
    const struct {
        int hh, mm, ss;
        const char* end;
        const char* refusal;   // the box's title, or nothing
    } cases[] = {
        {7, 59, 59, "21:00", "架電禁止時間帯エラー"},
        {8, 0, 0, "8:01", nullptr},
        {8, 0, 0, "08:00", "終了時間設定エラー"},
        {20, 59, 59, "21:00", nullptr},
        {21, 0, 0, "21:00", "架電禁止時間帯エラー"},
        {12, 0, 0, "21:01", "終了時間設定エラー"},
        {12, 0, 30, "12:00", "設定エラー"},
        {12, 0, 0, "12:01", nullptr},
        {12, 0, 0, "9:0", "設定エラー"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.hh) + ":" + std::to_string(c.mm) + ":" + std::to_string(c.ss) + " until " +
                     c.end);
        const auto refusal = check_calling_time(local(c.hh, c.mm, c.ss), c.end);
        if (!c.refusal) {
            EXPECT_FALSE(refusal) << refusal->text;
            continue;
        }
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->title, c.refusal);
        // Only the forbidden hours leave the end-time field unmarked.
        EXPECT_EQ(refusal->field == StartRefusal::Field::end_time, std::string(c.refusal) != "架電禁止時間帯エラー");
    }
}

TEST(CallingHours, EndTimeIsReachedAtItsMinute)
{
    EXPECT_FALSE(end_time_reached(local(17, 59, 59), "18:00"));
    EXPECT_TRUE(end_time_reached(local(18, 0, 0), "18:00"));
    // A late look still counts: the end holds from its minute onwards.
    EXPECT_TRUE(end_time_reached(local(18, 30, 0), "18:00"));
    EXPECT_FALSE(end_time_reached(local(23, 0, 0), "not a time")) << "an unreadable end time never stops a run";
}

} // namespace
