/*
 * Formats every standard-error line from one table indexed by Message, filling %1 and %2 with the
 * caller's text, and prints it after the program's short name.
 */
#include "platform/x11/messages.h"

#include <errno.h>

#include <cstdio>
#include <iterator>

namespace platform::x11 {
namespace {

// %1 and %2 stand for the first and second argument.
constexpr const char* kMessages[] = {
    "cannot open the X display: DISPLAY is not set",
    "cannot open the X display %1",
    "cannot create the %1: the X server is gone",
    "lost the connection to the X server",
    "cannot create the window: the parent window %1 does not exist",
    "cannot create the %1: the X server refused it",
    "could not grab the %1; relying on the input focus",
    "no sans-serif font found; dialogs use the server's bitmap font",
    "no font found; dialogs show no text",
    "option %1 needs a value",
    "option %1 wants a window id in decimal or 0x hex, not \"%2\"",
    "XSCREENSAVER_WINDOW is not a window id: \"%1\"",
    "there is no window %1",
    "unexpected argument \"%1\" after the host options",
};
// Keeps table and enum the same length, so a Message added without its text fails to compile;
// entries must also stay in the enum's order.
static_assert(std::size(kMessages) == static_cast<std::size_t>(Message::kCount));

}  // namespace

// glibc's base name of the path the program was started with.
const char* ProgramName() {
  return program_invocation_short_name;
}

std::string MessageText(Message message, const char* first, const char* second) {
  std::string out;
  for (const char* p = kMessages[static_cast<int>(message)]; *p != '\0'; ++p) {
    // A % not followed by 1 or 2 is copied as is. For example, NoSuchWindow with "0x42" gives
    // "there is no window 0x42".
    if (p[0] == '%' && (p[1] == '1' || p[1] == '2')) {
      out += *++p == '1' ? first : second;
    } else {
      out += *p;
    }
  }
  return out;
}

void Say(Message message, const char* first, const char* second) {
  std::fprintf(stderr, "%s: %s\n", ProgramName(), MessageText(message, first, second).c_str());
}

}  // namespace platform::x11
