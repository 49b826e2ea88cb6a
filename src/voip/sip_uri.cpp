#include "voip/sip_uri.h"

#include <re.h>

namespace voip::detail {

bool parse_sip_uri(const std::string& text, SipUriParts& parts)
{
    struct pl pl;
    pl_set_str(&pl, text.c_str());
    struct uri uri;
    if (uri_decode(&uri, &pl) != 0)
        return false;
    parts.user.assign(uri.user.p ? uri.user.p : "", uri.user.l);
    parts.host.assign(uri.host.p ? uri.host.p : "", uri.host.l);
    parts.port = uri.port;
    return !parts.host.empty();
}

} // namespace voip::detail
