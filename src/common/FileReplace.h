#pragma once

#include <string>
#include <string_view>

// Replaces a file's whole content through a temporary file beside it, flushed to the disk and
// renamed over the old one, so that a failed write leaves the old file as it was and a crash
// never leaves a torn one. A link is followed: the file it names is replaced, the link stays.
// A file whose permission bits mark it read-only is refused, even for a user whose rights
// would let the rename replace it; an existing file keeps its permissions.
// Returns 0, or the errno of the step that failed.
int replaceFileContent(const std::string& path, std::string_view content);
