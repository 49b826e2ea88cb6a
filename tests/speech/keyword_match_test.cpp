/*
 * Fixes the rules by which a transcript becomes one announcement class. A list is a text of
 * keywords split at commas; the lists are tried in a set order, and the first with a keyword
 * contained in the transcript decides. A list is held as a JSON value: null or blank text never
 * hits, and any other type is an error, but only once the search reaches it. The tests build their
 * lists either from four values in order or class by class from the table of defaults.
 */
#include "speech/keyword_match.h"

#include <gtest/gtest.h>

#include <set>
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

// The order of the lists decides, not the order of the words. In "earlier list wins" the voicemail
// phrase comes first in the transcript, yet the not-in-service list is tried first and gives the
// label.
TEST(MatchKeywordLists, FirstListInOrderWithAKeywordInTheTextGivesTheLabel)
{
    using J = nlohmann::ordered_json;
    // The values stand for not in service, number error, voicemail and fax, in that order. The
    // nullptr becomes a JSON null, which means there is no fax list, so a transcript about a fax
    // gives UNKNOWN.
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
        // Compared as labels, so a transcript without a hit shows up as UNKNOWN.
        EXPECT_EQ(speech::label_of(match_keyword_lists(c.lists, c.voice_text)), c.label);
    }
}

// The transcript contains words from the lists on purpose. In the first row the second list would
// hit, but the number 12 is reached before it and must fail; in the second row the array holds a
// matching word and must still fail, after the blank and null lists are passed over.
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
            // Does not stop the test, so the remaining rows still run.
            ADD_FAILURE() << "no failure";
        } catch (const std::invalid_argument& e) {
            // The message must name the settings key, which tells the operator which entry to
            // correct.
            EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos) << e.what();
        }
    }
}

// Every class with its default list, as a settings file without any list
// gives them: the rule that chooses one class for a transcript.
TEST(MatchClass, DefaultsChooseOneClassInTheOrderOfTheTable)
{
    using speech::AnnouncementClass;
    KeywordLists defaults;
    // A class without default words gets null, not an empty text, so it counts as having no list.
    for (const speech::AnnouncementClassInfo& info : speech::announcement_classes())
        defaults.set(info.id, info.defaults.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(info.defaults));
    // Works on a copy, so the rows do not affect each other. With out_of_reach emptied, a
    // transcript that names both the power being off and the voicemail service falls through to
    // voicemail.
    auto without = [&](AnnouncementClass off) {
        KeywordLists lists = defaults;
        lists.set(off, "");
        return lists;
    };
    // Replaces the words of one class and keeps the defaults of the others, so the row also shows
    // that no earlier class takes the transcript.
    auto with = [&](AnnouncementClass id, const char* words) {
        KeywordLists lists = defaults;
        lists.set(id, words);
        return lists;
    };
    const struct {
        const char* name;
        KeywordLists lists;
        std::string voice_text;
        // The class itself, not its label, so these rows do not depend on the label texts.
        AnnouncementClass expected;
    } cases[] = {
        {"not in service", defaults, "おかけになった電話番号は現在使われておりません", AnnouncementClass::not_in_service},
        {"check the number", defaults, "おかけになった電話番号をお確かめのうえ", AnnouncementClass::number_error},
        {"check the number in other words", defaults, "番号を、もう一度お確かめください",
         AnnouncementClass::number_error},
        {"number changed", defaults, "おかけになった電話番号は、変更になっております。新しい番号は",
         AnnouncementClass::number_changed},
        {"switched off or out of range", defaults,
         "おかけになった電話は、電波の届かない場所にあるか、電源が入っていないため、かかりません",
         AnnouncementClass::out_of_reach},
        {"refused", defaults, "お客様のご希望によりおつなぎできません", AnnouncementClass::refused},
        {"congestion", defaults, "ただいま大変混み合っております。しばらくたってから", AnnouncementClass::congestion},
        {"voicemail service", defaults, "留守番電話サービスに接続します", AnnouncementClass::voicemail},
        {"voicemail beep words", defaults, "発信音のあとにメッセージを", AnnouncementClass::voicemail},
        {"a person", defaults, "もしもし、はい。どちら様でしょうか。", AnnouncementClass::person},
        {"a person's words lose to a greeting", defaults, "はい、田中です。ただいま電話に出ることができません",
         AnnouncementClass::voicemail},
        {"the shared prefix decides nothing", defaults, "おかけになった電話は", AnnouncementClass::none},
        {"two classes: the earlier row wins", defaults,
         "電源が入っていないためかかりません。現在使われておりません", AnnouncementClass::not_in_service},
        {"out of reach before voicemail", defaults, "電波の届かない場所にあります。留守番電話サービスに接続します",
         AnnouncementClass::out_of_reach},
        {"an emptied list turns its class off", without(AnnouncementClass::number_changed),
         "電話番号は、変更になっております", AnnouncementClass::none},
        {"an emptied list lets the next class win", without(AnnouncementClass::out_of_reach),
         "電源が入っていないため留守番電話サービスに接続します", AnnouncementClass::voicemail},
        {"no fax default", defaults, "ファックス", AnnouncementClass::none},
        {"the operator's own words", with(AnnouncementClass::refused, "着信を拒否"), "この番号は着信を拒否しています",
         AnnouncementClass::refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(speech::match_keyword_lists(c.lists, c.voice_text), c.expected);
    }
}

// A class in the table is found by its label and its settings key is unique.
TEST(MatchClass, EveryClassHasItsOwnKeyLabelAndTitle)
{
    std::set<std::string_view> keys, labels, titles;
    for (const speech::AnnouncementClassInfo& info : speech::announcement_classes()) {
        // insert() reports false in second for a value already present, so a duplicate fails and
        // is named.
        EXPECT_TRUE(keys.insert(info.settings_key).second) << info.settings_key;
        EXPECT_TRUE(labels.insert(info.label).second) << info.label;
        EXPECT_TRUE(titles.insert(info.title).second) << info.title;
        // Looking up a row's label must lead back to the same row, which could not hold for two
        // classes sharing a label.
        EXPECT_EQ(speech::class_of_label(info.label), info.id);
    }
    // UNKNOWN is the label given when nothing hits, and it leads back to none.
    EXPECT_EQ(speech::class_of_label("UNKNOWN"), speech::AnnouncementClass::none);
}
