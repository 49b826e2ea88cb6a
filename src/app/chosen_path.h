#pragma once

#include <QString>

#include <filesystem>

// A path the operator chose in a file dialog, as the file system spells it:
// UTF-16 on Windows, whose narrow form is the system's code page.
inline std::filesystem::path path_of(const QString& chosen)
{
#ifdef _WIN32
    return std::filesystem::path(chosen.toStdWString());
#else
    return std::filesystem::path(chosen.toStdString());
#endif
}
