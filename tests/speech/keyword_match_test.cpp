#include "speech/keyword_match.h"

#include <gtest/gtest.h>

#include <stdexcept>

using speech::KeywordLists;
using speech::match_keyword_lists;
using speech::split_keywords;
using Strings = std::vector<std::string>;

TEST(SplitKeywords, SplitsAtCommasTrimsWhiteSpaceAndDropsEmptyItems)
{
    const struct {
        const char* name;
        std::string text;
        Strings keywords;
    } cases[] = {
        {"comma and blank", "現在使われておりません, 番号をお確かめ", {"現在使われておりません", "番号をお確かめ"}},
        {"tabs and line breaks", "\t留守番電話\r\n,\v発信音\f", {"留守番電話", "発信音"}},
        {"full-width and no-break spaces", "\u3000現在\u3000\u3000,\u00A0番号\u3000", {"現在", "番号"}},
        {"inner spaces stay", " 現在 使われて ,電話に\u3000出る", {"現在 使われて", "電話に\u3000出る"}},
        {"only commas and blanks", " , ,,\u3000, ", {}},
        {"empty", "", {}},
        {"no comma", "ファックス", {"ファックス"}},
        // Bytes around a character that merely shares a lead byte with U+3000.
        {"kana next to the trim", "\u3042,\u30A2 ", {"\u3042", "\u30A2"}},
        {"full-width comma is no separator", "現在、番号", {"現在、番号"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split_keywords(c.text), c.keywords);
    }
}

TEST(MatchKeywordLists, FirstListInOrderWithAKeywordInTheTextGivesTheLabel)
{
    using J = nlohmann::ordered_json;
    const KeywordLists defaults{"現在使われておりません", "番号をお確かめ", "電話に出ることができません", nullptr};
    const struct {
        const char* name;
        KeywordLists lists;
        std::string voice_text;
        std::string label;
    } cases[] = {
        {"not in service", defaults, "おかけになった電話番号は現在使われておりません", "NOT_IN_SERVICE"},
        {"number error", defaults, "番号をお確かめになっておかけ直しください", "NUMBER_ERROR"},
        {"voicemail", defaults, "ただいま電話に出ることができません", "VOICEMAIL"},
        {"nothing", defaults, "もしもし", "UNKNOWN"},
        {"earlier list wins", defaults, "電話に出ることができません現在使われておりません", "NOT_IN_SERVICE"},
        {"second of two keywords", {"未使用, 現在使われて", J(), J(), J()}, "現在使われております", "NOT_IN_SERVICE"},
        {"no fax list, never FAX", defaults, "ファックスの信号です", "UNKNOWN"},
        {"fax", {J(""), J(""), J(""), J("ファックス")}, "ファックスの信号です", "FAX"},
        {"keyword with an inner space", {"現在 使われて", J(), J(), J()}, "現在使われて", "UNKNOWN"},
        {"commas and blanks never hit", {" , ,", J(" "), J(""), J(",")}, "現在使われて", "UNKNOWN"},
        {"no folding of width or kana", {"ＡＢＣ,げんざい", J(), J(), J()}, "ABCゲンザイ", "UNKNOWN"},
        {"a later list that is not text is not reached", {"現在", J(), J(), J(5)}, "現在", "NOT_IN_SERVICE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(speech::label_of(match_keyword_lists(c.lists, c.voice_text)), c.label);
    }
}

TEST(MatchKeywordLists, AReachedListThatIsNotTextFailsNamingItsKey)
{
    using J = nlohmann::ordered_json;
    const struct {
        KeywordLists lists;
        const char* key;
    } cases[] = {
        {{J(12), J("番号"), J(), J()}, "not_service"},
        {{J(""), J(), J::array({"留守"}), J()}, "voicemail"},
        {{J(), J(), J(), J::object()}, "fax"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        try {
            match_keyword_lists(c.lists, "番号留守");
            ADD_FAILURE() << "no failure";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos) << e.what();
        }
    }
}
