// The process's main on a real display: the saver daemons' options first,
// then the program's own command line on the X11 backend, the only one the
// program binary ever uses.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/diagnostics.h"
#include "platform/entry.h"
#include "platform/resources.h"
#include "platform/x11/host_options.h"
#include "platform/x11/icon_images.h"
#include "platform/x11/x11_backend.h"

namespace {

using platform::x11::HostOptions;

int RunProgram(const char* programName, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(programName));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return platform::PlatformMain(static_cast<int>(argv.size()) - 1, argv.data());
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  HostOptions options = platform::x11::ParseHostOptions(args, std::getenv("XSCREENSAVER_WINDOW"));
  switch (options.action) {
    case HostOptions::Action::Help:
      std::fputs(platform::x11::HostUsage(platform::x11::ProgramName()).c_str(), stdout);
      return 0;
    case HostOptions::Action::Version:
      std::printf("kaleth %s\n", KALETH_VERSION);
      return 0;
    case HostOptions::Action::Error:
      std::fprintf(stderr, "%s\n", options.error.c_str());
      return 255;
    case HostOptions::Action::RunProgram:
    case HostOptions::Action::RunInHost:
      break;
  }

  // The window class's icon (group 100 of the program's resources) shown
  // by the desktop on the program's windows.
  platform::x11::SetProgramIcon(
      platform::x11::IconImagesFromResources(platform::ProgramResources(), 100));
  std::unique_ptr<platform::x11::X11Backend> backend =
      platform::x11::CreateX11Backend(options.display.empty() ? nullptr : options.display.c_str());
  backend->ShowFrameRate(options.showFrameRate);

  std::vector<std::string> programArgs = std::move(options.programArgs);
  if (options.action == HostOptions::Action::RunInHost) {
    // A host's window runs exactly as the preview does, so every rule of the
    // preview holds there too. Whatever is wrong is said before any window
    // is made.
    if (!backend->OpenDisplay()) return 255;
    const platform::NativeWindow host = options.rootWindow ? backend->ScreenRoot() : options.window;
    if (!options.rootWindow && !backend->IsWindow(host)) {
      platform::ReportDiagnostic(platform::Diagnostic::HostWindowMissing,
                                 platform::x11::ProgramName(), options.windowText.c_str());
      return 255;
    }
    programArgs = {"/p", std::to_string(host)};
  }
  platform::InstallDisplayBackend(std::move(backend));
  return RunProgram(argv[0], programArgs);
}
