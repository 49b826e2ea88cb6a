/*
 * Keeps one constant table tying each announcement class to its label, settings key and default
 * words, and answers lookups by walking it from the top. The table lives for the whole run, so the
 * span and references handed out stay valid. A miss differs by function: info_of throws, the
 * others return a fallback.
 */
#include "speech/announcement_class.h"

#include <array>
#include <stdexcept>

namespace speech {

namespace {

// The defaults are pieces of what the recogniser writes for the networks'
// announcements, short enough to survive a word it mishears, long enough
// that no other announcement holds them.
constexpr std::array<AnnouncementClassInfo, 9> classes{{
    {AnnouncementClass::not_in_service, "not_service", "NOT_IN_SERVICE", "未使用番号ワード",
     "現在使われておりません", true},
    {AnnouncementClass::number_error, "number_error", "NUMBER_ERROR", "番号誤りワード",
     "番号をお確かめ,番号を確かめ,もう一度お確かめ,もう一度確かめ,確かめください,番号をご確認", true},
    {AnnouncementClass::number_changed, "number_changed", "NUMBER_CHANGED", "番号変更ワード",
     "変更になっております,変更になりました", true},
    {AnnouncementClass::out_of_reach, "out_of_reach", "OUT_OF_REACH", "電源OFF・圏外ワード",
     "電波の届かない,電源が入っていない", true},
    {AnnouncementClass::refused, "refused", "REFUSED", "着信拒否ワード",
     "ご希望により,ご規模により,によりおつなぎできません,によりおすなぎ", true},
    {AnnouncementClass::congestion, "congestion", "CONGESTION", "混雑ワード",
     "混み合って,込み合って,混みあって,込みあって,こみあって,コミアって,混雑しております", true},
    {AnnouncementClass::voicemail, "voicemail", "VOICEMAIL", "留守番電話ワード",
     "電話に出ることができません,留守番電話サービスに接続,発信音のあとに,発信音の後に,留守にしております,"
     "メッセージをどうぞ", true},
    {AnnouncementClass::fax, "fax", "FAX", "FAXワード", "", true},
    {AnnouncementClass::person, "person", "PERSON", "人の応答ワード",
     "もしもし,はい,どちら様,どちらさま,お電話ありがとうございます", false},
}};

} // namespace

std::span<const AnnouncementClassInfo> announcement_classes()
{
    return classes;
}

// For ids known to have a row; `none` has none and throws.
const AnnouncementClassInfo& info_of(AnnouncementClass id)
{
    for (const AnnouncementClassInfo& info : classes) {
        if (info.id == id)
            return info;
    }
    throw std::out_of_range("announcement class without a keyword list");
}

std::string_view label_of(AnnouncementClass id)
{
    for (const AnnouncementClassInfo& info : classes) {
        if (info.id == id)
            return info.label;
    }
    // No row carries this label, so class_of_label turns it into `none`.
    return "UNKNOWN";
}

// The match is exact, case included; any other text, empty or unfamiliar, gives `none` and is not
// an error.
AnnouncementClass class_of_label(std::string_view label)
{
    for (const AnnouncementClassInfo& info : classes) {
        if (info.label == label)
            return info.id;
    }
    return AnnouncementClass::none;
}

std::string_view settings_key_of(AnnouncementClass id)
{
    for (const AnnouncementClassInfo& info : classes) {
        if (info.id == id)
            return info.settings_key;
    }
    // An empty key means the id has no row, so callers must check before using it.
    return {};
}

} // namespace speech
