#pragma once

#include <QString>

// The local link from Tolvane to Kestrum: Tolvane puts a captured request on the clipboard
// (its text, and its raw bytes under kRequestMimeType, which Kestrum prefers) and sends the
// trigger line on the stream socket that Kestrum's window owns.
namespace handofflink {

inline constexpr const char* kRequestMimeType = "application/x-tolvane-request";
inline constexpr const char* kTriggerLine = "quarvelintosky";

// $XDG_RUNTIME_DIR/kestrum.sock, else kestrum.sock in the private folder /tmp/kestrum-<uid>
// (made with mode 0700 when missing; Kestrum listens only when the folder is its user's own
// and no one else may write to it, so another user cannot put a socket of theirs there).
QString socketPath();

}  // namespace handofflink
