/*
 * Builds the text of a thrown error; a status of 0 leaves out the status suffix.
 */
#include "voip/error.h"

namespace voip {

namespace {

std::string describe(int status, const std::string& title, const std::string& reason)
{
    std::string text = title + ": " + reason;
    if (status != 0)
        text += " (status " + std::to_string(status) + ")";
    return text;
}

} // namespace

// The base class reads both strings before the members move them away.
Error::Error(int status_, std::string title_, std::string reason_)
    : std::runtime_error(describe(status_, title_, reason_)), status(status_),
      title(std::move(title_)), reason(std::move(reason_))
{
}

} // namespace voip
