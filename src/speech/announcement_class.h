#pragma once

#include <span>
#include <string_view>

namespace speech {

// What a recording says, as the keyword lists tell it.
enum class AnnouncementClass {
    none,             // no list hit
    not_in_service,
    number_error,
    voicemail,
    fax,
};

// One row per class that has a keyword list, in the order they are tried:
// the first class whose list hits wins. A new class is a new row here and a
// verdict where the compiler asks for one.
struct AnnouncementClassInfo {
    AnnouncementClass id;
    std::string_view settings_key;   // its keyword list in the settings: "not_service"
    std::string_view label;          // its name in traces: "NOT_IN_SERVICE"
};

std::span<const AnnouncementClassInfo> announcement_classes();

// "UNKNOWN" for none.
std::string_view label_of(AnnouncementClass id);
// Empty for none.
std::string_view settings_key_of(AnnouncementClass id);

} // namespace speech
