// The shell's reading of the mode letter: DispatchMode on any tail of a
// command line, with the modes themselves replaced by stand-ins that only
// record that they ran. Beyond crashes it checks that at most one mode runs,
// that -1 comes back exactly when none did, and that the first byte other
// than a blank, '-' or '/' decides which.
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_check.h"
#include "platform/testing/headless_desktop.h"
#include "shell/saver_shell.h"

SaverState g_saverState;

namespace {

enum class Mode { kNone, kFullScreen, kPreview, kConfiguration, kPassword };
Mode g_ran = Mode::kNone;
int g_runs = 0;

INT Ran(Mode mode) {
  g_ran = mode;
  ++g_runs;
  return 0;
}

}  // namespace

INT RunSaverWindow(HWND parent) {
  return Ran(parent == nullptr ? Mode::kFullScreen : Mode::kPreview);
}
INT OpenConfiguration(HWND) {
  return Ran(Mode::kConfiguration);
}
INT RequestPasswordChange(LPCSTR) {
  return Ran(Mode::kPassword);
}
void SetSaverRunningFlag(BOOL) {}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A desktop with a preview host, so that a number on the command line can
  // name a real window (its handle is in the seed corpus).
  static platform::testing::HeadlessDesktop desktop;
  static HWND host = desktop.AddPreviewHost(152, 112);
  (void)host;

  // The tail as a string that ends where the input does.
  const std::unique_ptr<char[]> tail(new char[size + 1]);
  if (size > 0) std::memcpy(tail.get(), data, size);
  tail[size] = '\0';
  g_ran = Mode::kNone;
  g_runs = 0;
  const INT result = DispatchMode(nullptr, tail.get());

  Require(g_runs <= 1, "at most one mode runs");
  Require((result == -1) == (g_runs == 0), "-1 exactly when no mode ran");
  const char* p = tail.get();
  while (*p == ' ' || *p == '-' || *p == '/') ++p;
  Mode expected = Mode::kNone;
  switch (*p) {
    case '\0':
    case 'C':
    case 'c':
      expected = Mode::kConfiguration;
      break;
    case 'S':
    case 's':
      expected = Mode::kFullScreen;
      break;
    case 'P':
    case 'p':
    case 'L':
    case 'l':
      expected = Mode::kPreview;  // or none, when the number names no window
      break;
    default:
      break;  // 'A' only on the 9x family, which the desktop does not report
  }
  Require(g_ran == expected || (expected == Mode::kPreview && g_runs == 0),
          "the first letter decides the mode");
  return 0;
}
