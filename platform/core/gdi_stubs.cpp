// The little of the graphics device interface the program calls: device
// contexts that know their window (for the clip box) and stock objects.
#include "platform/core/window_manager_internal.h"

namespace wm = platform::wm;
using platform::wm::Find;
using platform::wm::Wm;

HDC WINAPI GetDC(HWND window) {
  if (window && !Find(window)) return nullptr;
  const std::uintptr_t dc = Wm().nextDc;
  Wm().nextDc += 0x10;
  Wm().dcs[dc] = window;
  return reinterpret_cast<HDC>(dc);
}

int WINAPI ReleaseDC(HWND /*window*/, HDC dc) {
  return Wm().dcs.erase(reinterpret_cast<std::uintptr_t>(dc)) ? 1 : 0;
}

int WINAPI GetClipBox(HDC dc, LPRECT rect) {
  const auto it = Wm().dcs.find(reinterpret_cast<std::uintptr_t>(dc));
  if (!rect || it == Wm().dcs.end()) return ERROR;
  RECT box;
  if (!it->second) {
    platform::DisplayBackend* backend = platform::CurrentDisplayBackend();
    if (!backend) return ERROR;
    box = backend->ScreenRect();
  } else if (!GetClientRect(it->second, &box)) {
    return ERROR;
  }
  *rect = box;
  return (box.right <= box.left || box.bottom <= box.top) ? NULLREGION : SIMPLEREGION;
}

HGDIOBJ WINAPI GetStockObject(int index) {
  if (index < WHITE_BRUSH || index > NULL_BRUSH) return nullptr;
  return reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(0x00E00000 + 0x10 * (index + 1)));
}
