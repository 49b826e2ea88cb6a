#include "speech/announcement_class.h"

#include <array>

namespace speech {

namespace {

constexpr std::array<AnnouncementClassInfo, 4> classes{{
    {AnnouncementClass::not_in_service, "not_service", "NOT_IN_SERVICE"},
    {AnnouncementClass::number_error, "number_error", "NUMBER_ERROR"},
    {AnnouncementClass::voicemail, "voicemail", "VOICEMAIL"},
    {AnnouncementClass::fax, "fax", "FAX"},
}};

} // namespace

std::span<const AnnouncementClassInfo> announcement_classes()
{
    return classes;
}

std::string_view label_of(AnnouncementClass id)
{
    for (const AnnouncementClassInfo& info : classes) {
        if (info.id == id)
            return info.label;
    }
    return "UNKNOWN";
}

std::string_view settings_key_of(AnnouncementClass id)
{
    for (const AnnouncementClassInfo& info : classes) {
        if (info.id == id)
            return info.settings_key;
    }
    return {};
}

} // namespace speech
