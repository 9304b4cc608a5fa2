#pragma once

#include <cstddef>

// Writes all size bytes to the descriptor, going on after short writes and interruptions.
bool writeAll(int fd, const char* data, size_t size);
