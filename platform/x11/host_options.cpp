/*
 * Turns the saver daemons' options and $XSCREENSAVER_WINDOW into a HostOptions decision without
 * opening a display. ParseHostOptions reads recognised option words from the front of the line and
 * stops at the first word that is not one. A window option leads to RunInHost; otherwise the
 * remaining words become the program's own arguments. ParseWindowId checks window ids from both
 * --window-id and the environment. Failed builds every Error result along with its formatted
 * message.
 */
#include "platform/x11/host_options.h"

#include "platform/core/diagnostics.h"
#include "platform/x11/x11_backend.h"

namespace platform::x11 {
namespace {

// Each option with its one- and two-dash spellings.
enum class Option { Root, WindowId, Display, Fps, Mono, Install, Visual, Help, Version };
struct OptionWord {
  const char* word;
  Option option;
};
// Matching is exact and case-sensitive. A word that is not listed, such as -version, ends the
// options like any other unknown word.
constexpr OptionWord kOptionWords[] = {
    {"--root", Option::Root},
    {"-root", Option::Root},
    {"--window-id", Option::WindowId},
    {"-window-id", Option::WindowId},
    {"--display", Option::Display},
    {"-display", Option::Display},
    {"--fps", Option::Fps},
    {"-fps", Option::Fps},
    {"--mono", Option::Mono},
    {"-mono", Option::Mono},
    {"--install", Option::Install},
    {"-install", Option::Install},
    {"--visual", Option::Visual},
    {"-visual", Option::Visual},
    {"--help", Option::Help},
    {"-h", Option::Help},
    {"--version", Option::Version},
};

const Option* OptionOf(const std::string& word) {
  for (const OptionWord& entry : kOptionWords) {
    if (word == entry.word) return &entry.option;
  }
  return nullptr;
}

// Only these three options take the next argument, even when it looks like an option: in
// "--display --fps", the word --fps becomes the display name.
bool TakesValue(Option option) {
  return option == Option::WindowId || option == Option::Display || option == Option::Visual;
}

// The second argument defaults to empty for diagnostics that name only one thing.
HostOptions Failed(Diagnostic problem, const std::string& first, const std::string& second = "") {
  HostOptions result;
  result.action = HostOptions::Action::Error;
  result.problem = problem;
  result.error = FormatDiagnostic(problem, ProgramName(), first.c_str(), second.c_str());
  return result;
}

// The window a daemon names in the environment.
HostOptions InHostFromEnvironment(HostOptions result, const char* hostWindowEnv) {
  // The result arrives with options already parsed, such as display and showFrameRate, and keeps
  // them. An unset or empty variable selects the root window; a value that does not parse turns
  // the whole result into an Error quoting that value.
  result.action = HostOptions::Action::RunInHost;
  if (hostWindowEnv == nullptr || *hostWindowEnv == '\0') {
    result.rootWindow = true;
    return result;
  }
  if (!ParseWindowId(hostWindowEnv, &result.window))
    return Failed(Diagnostic::HostWindowEnvBad, hostWindowEnv);
  result.windowText = hostWindowEnv;
  return result;
}

}  // namespace

// Digits accumulate in 64 bits, and parsing stops as soon as the value exceeds 32 bits. No sign or
// spaces are accepted. "0x" alone is read as decimal and fails at the 'x', as does an empty
// string. Example: "0x1a00003" gives 27262979, while "4294967296" fails.
bool ParseWindowId(const std::string& text, std::uint32_t* id) {
  std::uint64_t value = 0;
  std::size_t i = 0;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (hex) i = 2;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return false;
    value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFu) return false;
  }
  // Zero is never accepted as a window id.
  if (value == 0) return false;
  *id = static_cast<std::uint32_t>(value);
  return true;
}

// With no arguments, a set variable means running in the host's window; otherwise the result is
// RunProgram with no arguments.
HostOptions ParseHostOptions(const std::vector<std::string>& args, const char* hostWindowEnv) {
  const bool hostWindowSet = hostWindowEnv != nullptr && *hostWindowEnv != '\0';
  HostOptions result;
  if (args.empty()) {
    if (hostWindowSet) return InHostFromEnvironment(result, hostWindowEnv);
    return result;  // the program's own: the configuration dialog
  }
  bool root = false;
  bool windowGiven = false;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const Option* option = OptionOf(args[i]);
    // The first unrecognised word ends option parsing. What follows becomes the program's
    // arguments, or an error after a window option.
    if (option == nullptr) break;
    std::string value;
    if (TakesValue(*option)) {
      if (i + 1 == args.size()) return Failed(Diagnostic::HostOptionMissingValue, args[i]);
      value = args[++i];
    }
    switch (*option) {
      case Option::Root:
        root = true;
        break;
      case Option::WindowId:
        // args[i - 1] is the option word, because i has already moved onto its value.
        if (!ParseWindowId(value, &result.window))
          return Failed(Diagnostic::HostOptionBadWindowId, args[i - 1], value);
        result.windowText = value;
        windowGiven = true;
        break;
      case Option::Display:
        result.display = value;
        break;
      case Option::Fps:
        result.showFrameRate = true;
        break;
      case Option::Mono:
      case Option::Install:
      case Option::Visual:
        break;  // the program draws in the host's visual and needs no colormap of its own
      case Option::Help:
        // Help and Version return at once, so later words are never checked.
        result.action = HostOptions::Action::Help;
        return result;
      case Option::Version:
        result.action = HostOptions::Action::Version;
        return result;
    }
  }
  // A given --window-id is used as is, and the environment is not consulted even with --root. In
  // both cases nothing may follow the options; for example, "--root /s" fails on "/s".
  if (windowGiven || root) {
    if (i < args.size()) return Failed(Diagnostic::HostOptionUnexpectedArgument, args[i]);
    if (windowGiven) {
      result.action = HostOptions::Action::RunInHost;
      return result;
    }
    return InHostFromEnvironment(result, hostWindowEnv);
  }
  // Options without a window, or none at all: the rest is the program's own
  // line, unless nothing is left while a host names its window.
  if (i == args.size() && hostWindowSet) return InHostFromEnvironment(result, hostWindowEnv);
  // Example: "--fps /s" gives showFrameRate and programArgs {"/s"}, while "--fps" alone with the
  // variable set runs in the host's window instead.
  result.programArgs.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return result;
}

// programName becomes a std::string, so it must not be null.
std::string HostUsage(const char* programName) {
  const std::string name = programName;
  return "Usage: " + name + " [/s | /p ID | /c[:ID]]\n" + "       " + name +
         " [--root | --window-id ID] [--display D] [--fps]\n"
         "\n"
         "Kaleth, an animated feedback fractal.\n"
         "\n"
         "  /s                 run full screen until a key, click or move\n"
         "  /p ID              run inside window ID (decimal), as a preview\n"
         "  /c                 show the configuration dialog (also with no arguments)\n"
         "  --root, -root      draw in the window that XSCREENSAVER_WINDOW names (hex 0x...\n"
         "                     or decimal), or on the root window when it is unset\n"
         "  --window-id ID     draw in window ID (hex 0x... or decimal); wins over --root\n"
         "  --display D        use X display D instead of $DISPLAY\n"
         "  --fps              show the frame rate and processor share, bottom left\n"
         "  --mono, --install, --visual V\n"
         "                     accepted for saver daemons; they have no effect\n"
         "  -h, --help         show this text\n"
         "  --version          show the version\n"
         "\n"
         "With no arguments while XSCREENSAVER_WINDOW is set, it runs as with --root.\n"
         "Inside a host's window it takes no input and ends with 0 when the window\n"
         "goes, or on SIGTERM, SIGINT, SIGHUP or SIGUSR1.\n"
         "Exit codes: 0 after a run, 1 or 0 after the dialog (OK, Cancel), 255 for a\n"
         "command line or display it cannot use.\n";
}

}  // namespace platform::x11
