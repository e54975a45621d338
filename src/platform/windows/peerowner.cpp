/*
 * Checks that the process serving a connected named pipe runs as the same Windows user as this
 * process. It compares the user SIDs read from both processes' tokens, and any failure to read
 * either one counts as a different user.
 */
#include "platform/peerowner.h"

#include <QLocalSocket>

#include <windows.h>

#include <memory>
#include <vector>

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle)
            CloseHandle(handle);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The user SID of a process's token, as bytes; empty when it cannot be read.
std::vector<BYTE> tokenUser(HANDLE process) {
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &rawToken))
        return {};
    const Handle token(rawToken);
    DWORD size = 0;
    // This first call only asks for the needed size; it is expected to fail, so its result is not
    // checked.
    GetTokenInformation(rawToken, TokenUser, nullptr, 0, &size);
    if (size == 0)
        return {};
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(rawToken, TokenUser, buffer.data(), size, &size))
        return {};
    return buffer;
}

} // namespace

bool peerIsCurrentUser(const QLocalSocket& socket) {
    const auto pipe = reinterpret_cast<HANDLE>(socket.socketDescriptor());
    if (!pipe || pipe == INVALID_HANDLE_VALUE)
        return false;
    ULONG serverPid = 0;
    if (!GetNamedPipeServerProcessId(pipe, &serverPid))
        return false;
    const Handle server(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, serverPid));
    if (!server)
        return false;
    std::vector<BYTE> theirs = tokenUser(server.get());
    std::vector<BYTE> ours = tokenUser(GetCurrentProcess());
    if (theirs.empty() || ours.empty())
        return false;
    // Each buffer begins with a TOKEN_USER whose SID points into that same buffer, so both vectors
    // must live until the comparison.
    auto* theirUser = reinterpret_cast<TOKEN_USER*>(theirs.data());
    auto* ourUser = reinterpret_cast<TOKEN_USER*>(ours.data());
    return EqualSid(theirUser->User.Sid, ourUser->User.Sid) != FALSE;
}
