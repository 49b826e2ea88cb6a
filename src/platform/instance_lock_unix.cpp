#include "platform/instance_lock.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

const std::filesystem::path& InstanceLock::file_path()
{
    static const std::filesystem::path path = "brenvik.lock";
    return path;
}

std::unique_ptr<InstanceLock> InstanceLock::try_acquire(const std::filesystem::path& file)
{
    // Not inherited: a child process (sipp in the tests, anything the
    // program starts) must not keep the directory locked.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open " + file.string());
    // flock, not fcntl: it also refuses a second open of the file within one
    // process, and closing some other descriptor of the file keeps it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            return nullptr;
        throw std::system_error(err, std::generic_category(), "cannot lock " + file.string());
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

InstanceLock::~InstanceLock()
{
    ::close(static_cast<int>(handle_));
}
