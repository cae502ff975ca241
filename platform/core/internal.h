// Pieces of the platform layer that its own files share.
#pragma once

#include <cstdint>

namespace platform {

// The clock behind GetTickCount: the backend's, or the process's own
// monotonic clock while no backend is installed.
std::uint64_t NowMs();

void ResetSystemTables();
void ResetWindowManager();

}  // namespace platform
