// Pieces of the platform layer that its own files share.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The clock behind GetTickCount: the backend's, or the process's own
// monotonic clock while no backend is installed.
std::uint64_t NowMs();

// `text` with its letters in capitals, for names that compare without regard
// to case. A null `text` gives the empty string.
std::string Upper(const std::string& text);
std::string Upper(const char* text);

void ResetSystemTables();
void ResetWindowManager();

}  // namespace platform
