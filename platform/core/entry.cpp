// The start-up of the process: the command line as the platform hands it
// over, the program's resources, then the program's own entry. Kept in its
// own file so that programs and tests that never start the program's entry
// do not need one.
#include <cstring>
#include <string>

#include "platform/entry.h"
#include "platform/resources.h"
#include "platform/win32.h"

namespace platform {

std::string BuildCommandLine(int argc, const char* const* argv) {
  std::string line;
  if (!argv || argc <= 0 || !argv[0]) return line;
  const std::string program = argv[0];
  if (program.find(' ') != std::string::npos)
    line = "\"" + program + "\"";
  else
    line = program;
  for (int i = 1; i < argc && argv[i]; ++i) {
    line += ' ';
    line += argv[i];
  }
  return line;
}

int PlatformMain(int argc, char** argv) {
  const std::string line = BuildCommandLine(argc, argv);
  SetCommandLine(line.c_str());
  SetModuleResources(ProgramInstance(), &ProgramResources());
  return SaverEntry(ProgramInstance(), nullptr, GetCommandLineA(), 1 /* shown normally */);
}

}  // namespace platform
