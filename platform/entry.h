// The process's way into the program, as the platform starts a windowed
// program: the platform's start-up hands over the command line and the
// module instance, and the program's entry ends the process itself.
#pragma once

#include <string>

#include "platform/wintypes.h"

// The program's entry (defined by the program). It ends the process through
// ExitProcess; should it return, its result becomes the exit code.
int SaverEntry(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);

namespace platform {

// The start-up that `main` calls once it has installed the display backend.
// Rebuilds the command line as the platform hands it over: the program name,
// in double quotes when it contains a blank, then every argument, joined by
// single blanks (arguments are passed as they came, never quoted). Stores it
// for GetCommandLineA, registers the program's resource table for the
// program's instance, and calls SaverEntry. Returns SaverEntry's result.
int PlatformMain(int argc, char** argv);

// The command line as PlatformMain would build it from these arguments.
// A null or empty argv gives the empty line.
std::string BuildCommandLine(int argc, const char* const* argv);

// Replaces the line that GetCommandLineA returns (tests start the program's
// entry with a line of their choosing). Null stores the empty line.
void SetCommandLine(const char* commandLine);

}  // namespace platform
