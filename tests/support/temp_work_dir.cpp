/*
 * Switches the process into a new directory under the system's temporary one, and on destruction
 * goes back to the previous directory before deleting the new one. The working directory belongs
 * to the whole process, so nested objects must end in reverse order. The static helpers read and
 * write whole files in binary mode, so line ends stay as given.
 */
#include "temp_work_dir.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TempWorkDir::TempWorkDir() : previous_(fs::current_path())
{
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() / ("brenvik-test-" + std::to_string(rd()));
        // False without an exception means the name already exists, so another random one is
        // tried; other failures throw.
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            break;
        }
    }
    if (path_.empty())
        throw std::runtime_error("cannot create a temporary working directory");
    fs::current_path(path_);
}

TempWorkDir::~TempWorkDir()
{
    std::error_code ec;
    fs::current_path(previous_, ec);
    // Restore write bits a test may have taken away, so removal succeeds.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

std::string TempWorkDir::read_file(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void TempWorkDir::write_file(const fs::path& file, const std::string& bytes)
{
    if (file.has_parent_path())
        fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

std::string TempWorkDir::native_lines(const std::string& text)
{
#ifdef _WIN32
    std::string out;
    for (char c : text) {
        // "a\nb" becomes "a\r\nb"; text that already has "\r\n" would get a second '\r'.
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
#else
    return text;
#endif
}
