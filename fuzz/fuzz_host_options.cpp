// The host options at the process's entry: ParseHostOptions on any list of
// arguments (the input split at zero bytes) with $XSCREENSAVER_WINDOW unset
// or set to the first piece. Beyond crashes it checks what the options
// promise: a line that starts with no option reaches the program as it came,
// a host window is a valid id that reads back from its text, and an error
// says what it is.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "platform/x11/host_options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> pieces(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      pieces.emplace_back();
    } else {
      pieces.back() += static_cast<char>(data[i]);
    }
  }
  // The first piece is the environment's window when it starts with 'E'.
  const bool hasEnvironment = !pieces.front().empty() && pieces.front()[0] == 'E';
  const std::string environment = hasEnvironment ? pieces.front().substr(1) : std::string();
  std::vector<std::string> args(pieces.begin() + 1, pieces.end());
  const char* hostWindow = hasEnvironment ? environment.c_str() : nullptr;

  using Action = platform::x11::HostOptions::Action;
  const platform::x11::HostOptions options = platform::x11::ParseHostOptions(args, hostWindow);
  if (!args.empty() && (args[0].empty() || args[0][0] != '-')) {
    Require(options.action == Action::RunProgram && options.programArgs == args,
            "a line without options reaches the program as it came");
  }
  if (args.empty() && hostWindow == nullptr) {
    Require(options.action == Action::RunProgram && options.programArgs.empty(),
            "no arguments and no host: the program alone");
  }
  if (options.action == Action::RunInHost && !options.rootWindow) {
    std::uint32_t id = 0;
    Require(options.window != 0 && platform::x11::ParseWindowId(options.windowText, &id) &&
                id == options.window,
            "a host window is a valid id that reads back from its text");
  }
  if (options.action == Action::Error) Require(!options.error.empty(), "an error says what it is");
  return 0;
}
