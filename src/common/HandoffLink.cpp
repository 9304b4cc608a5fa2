#include "HandoffLink.h"

#include <sys/socket.h>

namespace handofflink {

userruntime::Place socketPlace(const userruntime::Bases& bases) {
    return userruntime::place(bases, QStringLiteral("kestrum"), QStringLiteral("kestrum.sock"));
}

std::optional<uid_t> peerUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return std::nullopt;
    }
    return credentials.uid;
}

}  // namespace handofflink
