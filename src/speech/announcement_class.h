#pragma once

#include <span>
#include <string_view>

namespace speech {

// What a recording says, as the keyword lists tell it.
enum class AnnouncementClass {
    none,             // no list hit
    not_in_service,
    number_error,
    number_changed,
    out_of_reach,     // switched off or out of range
    refused,          // refused at the subscriber's wish
    congestion,
    voicemail,
    fax,
    person,           // words people say when they pick up
};

// One row per class that has a keyword list, in the order they are tried:
// the first class whose list hits wins. A new class is a new row here and a
// verdict where the compiler asks for one.
struct AnnouncementClassInfo {
    AnnouncementClass id;
    std::string_view settings_key;   // its keyword list in the settings: "not_service"
    std::string_view label;          // its name in traces: "NOT_IN_SERVICE"
    std::string_view title;          // its list's name for the operator: "未使用番号ワード"
    // The list a settings file without the key gets; empty: none (the class
    // is off until the operator gives it words).
    std::string_view defaults;
    // A class that may end a call while early media still plays, once its
    // words are settled: an announcement of the network, never a person.
    bool decides_early;
};

std::span<const AnnouncementClassInfo> announcement_classes();

// The row of `id`; throws std::out_of_range for none, which has no row.
const AnnouncementClassInfo& info_of(AnnouncementClass id);

// "UNKNOWN" for none.
std::string_view label_of(AnnouncementClass id);
// Empty for none.
std::string_view settings_key_of(AnnouncementClass id);

// The class of a label, none for "UNKNOWN" or a label of no row.
AnnouncementClass class_of_label(std::string_view label);

} // namespace speech
