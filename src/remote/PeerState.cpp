// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/PeerState.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#endif

namespace kestrane {

#ifdef _WIN32

bool Peer_Has_Closed(qintptr descriptor) {
    // Qt's sockets do not block: a peek answers at once. 0 is the peer's orderly close.
    char byte = 0;
    const int n = ::recv(static_cast<SOCKET>(descriptor), &byte, 1, MSG_PEEK);
    if (n >= 0) return n == 0;
    const int error = ::WSAGetLastError();
    return error != WSAEWOULDBLOCK && error != WSAEINTR && error != WSAEINPROGRESS;
}

#else

bool Peer_Has_Closed(qintptr descriptor) {
    if (descriptor < 0) return true;
#ifdef POLLRDHUP
    // Seen even while unread bytes wait before the close.
    pollfd entry{static_cast<int>(descriptor), POLLRDHUP, 0};
    if (::poll(&entry, 1, 0) <= 0) return false;
    return (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
#else
    char byte = 0;
    const ssize_t n = ::recv(static_cast<int>(descriptor), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n >= 0) return n == 0;
    return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
#endif
}

#endif

}  // namespace kestrane
