// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether the other end of a connected TCP socket has closed it, asked of the system
// without reading from the socket and without waiting. A connection closes on the
// client's side long before its own notification reaches the event loop; the server
// asks this when it judges whether a slot is free.
#include <QtGlobal>

namespace kestrane {

// True when the peer has closed or reset the connection; false while it is open or
// when the system cannot tell.
bool Peer_Has_Closed(qintptr descriptor);

}  // namespace kestrane
