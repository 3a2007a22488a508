/*
 * Takes and frees the named lock of InstanceLock.h by binding an abstract-namespace local socket;
 * the lock is held exactly while that socket stays open in m_socket, and closing it frees the
 * name.
 */
#include "Vollum/Platform/InstanceLock.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace Vollum::Platform
{

InstanceLock::~InstanceLock()
{
    Release();
}

InstanceLock::Outcome InstanceLock::Acquire(const String& name)
{
    // A second Acquire on a lock already held changes nothing.
    if (m_socket >= 0)
        return Outcome::Acquired;
    if (name.empty())
        return Outcome::Unavailable;
    std::string text = "kivo-instance/" + std::to_string(::getuid()) + "/" + ToUtf8(name);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The first byte stays 0: the abstract namespace. A name too long for the address is replaced by
    // its hash, so that long names still lock.
    const std::size_t room = sizeof(address.sun_path) - 1;
    if (text.size() > room)
        text = "kivo-instance/" + std::to_string(::getuid()) + "/#" +
               std::to_string(std::hash<std::string>{}(text));
    // The address was zeroed, so sun_path[0] stays 0 and the name follows it without a terminator.
    std::memcpy(address.sun_path + 1, text.data(), text.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Outcome::Unavailable;
    // An abstract name is counted by its length, not ended by a zero, so the length covers only
    // the leading 0 byte and the text; any trailing zeros would become part of the name.
    auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + text.size());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0)
    {
        const bool taken = errno == EADDRINUSE;
        ::close(fd);
        return taken ? Outcome::HeldByAnother : Outcome::Unavailable;
    }
    m_socket = fd;
    return Outcome::Acquired;
}

void InstanceLock::Release()
{
    if (m_socket >= 0)
    {
        ::close(m_socket);
        m_socket = -1;
    }
}

} // namespace Vollum::Platform
