#include "tools/headless_run.h"

#include <string>

#include "platform/resources.h"
#include "shell/saver_shell.h"

namespace tools {

int RunSaverHeadless(const HeadlessRun& run,
                     const std::function<void(const platform::testing::PresentedFrame&)>& onFrame) {
  // A screen at least as large as the host, so nothing is clipped.
  platform::testing::HeadlessDesktop desktop(run.width > 1024 ? run.width : 1024,
                                             run.height > 768 ? run.height : 768);
  desktop.SetProgramResources(platform::ProgramResources());
  const HWND host = desktop.AddPreviewHost(run.width, run.height);
  desktop.OnFrame(onFrame);
  // The control panel closing its preview is how a preview run ends.
  desktop.DestroyWindowAt(desktop.Now() + run.durationMs, host);
  const std::string tail =
      "/p " + std::to_string(static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(host)));
  return DispatchMode(GetModuleHandleA(nullptr), tail.c_str());
}

}  // namespace tools
