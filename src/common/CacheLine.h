#pragma once

#include <cstddef>

// The size of a cache line on the machines this runs on. State that one thread writes often is
// kept on lines of its own, so that another thread reading its neighbours does not fetch the
// line anew after every write.
inline constexpr size_t kCacheLine = 64;
