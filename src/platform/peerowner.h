#pragma once

class QLocalSocket;

// Whether the other end of a connected local socket runs as the current user. The link channel hands
// a password-reset link only to a copy of the application of the same user: on Linux the peer's
// credentials of the socket, on Windows the owner of the process that serves the named pipe.
bool peerIsCurrentUser(const QLocalSocket& socket);
