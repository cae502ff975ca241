// The process's main on a real display: the X11 backend is the only one the
// program binary ever uses.
#include "platform/entry.h"
#include "platform/resources.h"
#include "platform/x11/icon_images.h"
#include "platform/x11/x11_backend.h"

int main(int argc, char** argv) {
  // The window class's icon (group 100 of the program's resources) shown
  // by the desktop on the program's windows.
  platform::x11::SetProgramIcon(
      platform::x11::IconImagesFromResources(platform::ProgramResources(), 100));
  platform::InstallDisplayBackend(platform::x11::CreateX11Backend());
  return platform::PlatformMain(argc, argv);
}
