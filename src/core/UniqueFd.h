// UniqueFd: the owner of one open file descriptor.
#pragma once

#include <unistd.h>

#include <utility>

namespace tovrelin {

// Owns one open file descriptor and closes it on every way out of the scope, unless released.
class UniqueFd
{
public:
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return m_fd; }
    int Release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

} // namespace tovrelin
