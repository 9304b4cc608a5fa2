#pragma once

#include "UserRuntime.h"

#include <QString>
#include <optional>

#include <sys/types.h>

// The local link from Tolvane to Kestrum: Tolvane puts a captured request on the clipboard
// (its text, and its raw bytes under kRequestMimeType, which Kestrum prefers) and sends the
// trigger line on the stream socket that Kestrum's window owns.
namespace handofflink {

inline constexpr const char* kRequestMimeType = "application/x-tolvane-request";
inline constexpr const char* kTriggerLine = "quarvelintosky";

// "kestrum.sock" in this user's private runtime folder, the same place for both programs.
userruntime::Place socketPlace(const userruntime::Bases& bases = userruntime::Bases::ofSession());

// The user the other end of a connected local socket runs as, or nothing when the system does
// not say. Each end of the link talks only to a peer of its own user.
std::optional<uid_t> peerUser(int fd);

}  // namespace handofflink
