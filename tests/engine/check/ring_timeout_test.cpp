/*
 * Checks that the two readers of the ring timeout agree. parse_stored_ring_timeout takes the Json
 * value from the settings, parse_ring_timeout the text of the field; both return whole seconds
 * from 1 to 300 or nothing. Each text case goes through both, so a value accepted in one place
 * cannot be refused in the other.
 */
#include "engine/check/ring_timeout.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using Json = nlohmann::ordered_json;

// The one reading of the ring timeout, for the field as typed and for the
// value the settings hold.
TEST(RingTimeout, WholeSecondsFromOneTo300AreTheOnlyOnesACallCanUse)
{
    // The text may have at most three digits: "015" gives 15, while "0015" is refused although its
    // value would fit. Among stored numbers the type decides, so the integer 25 passes and the
    // floating-point 15.0 does not.
    const struct {
        const char* name;
        Json given;   // text: as typed, and as stored
        std::optional<int> seconds;
    } cases[] = {
        {"digits", "15", 15},
        {"blanks around, a full-width one too", " \u300020\t", 20},
        {"a leading zero", "015", 15},
        {"the shortest", "1", 1},
        {"the longest", "300", 300},
        {"zero", "0", std::nullopt},
        {"past the longest", "301", std::nullopt},
        {"four digits", "0015", std::nullopt},
        {"a minus sign", "-3", std::nullopt},
        {"a plus sign", "+5", std::nullopt},
        {"a fraction", "1.5", std::nullopt},
        {"an exponent", "1e2", std::nullopt},
        {"full-width digits, as an input method types them", "１５", 15},
        {"full-width digits between full-width blanks", "\u3000３００\u3000", 300},
        {"full-width digits past the longest", "３０１", std::nullopt},
        {"a full-width minus sign", "－３", std::nullopt},
        {"a full-width point", "１．５", std::nullopt},
        {"an inner blank", "1 5", std::nullopt},
        {"empty", "", std::nullopt},
        {"blank", " ", std::nullopt},
        {"a unit", "30s", std::nullopt},
        {"a stored number", Json(25), 25},
        {"a stored zero", Json(0), std::nullopt},
        {"a stored negative", Json(-3), std::nullopt},
        {"a stored fraction, even a whole one", Json(15.0), std::nullopt},
        {"nothing stored", Json(), std::nullopt},
        {"a stored truth value", Json(true), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_stored_ring_timeout(c.given), c.seconds);
        // Numbers, null and truth values have no typed form; get<std::string>() would throw for
        // them.
        if (c.given.is_string()) {
            EXPECT_EQ(parse_ring_timeout(c.given.get<std::string>()), c.seconds);
        }
    }
}

} // namespace
