// Keys of the X keyboard in the platform's terms: virtual-key codes and the
// scan-code part of a key message's lParam.
#pragma once

#include "platform/wintypes.h"

namespace platform::x11 {

struct VirtualKey {
  UINT code = 0;  // 0: no virtual key for this keysym
  bool extended =
      false;  // the key sits in the extended block (arrows, navigation, right-hand keys)
};

// `keysym` is the key's unshifted symbol (level 0), so Shift+1 and 1 give the
// same code as on the platform; keypad digits arrive as their digit symbols
// when Num Lock is on.
VirtualKey VirtualKeyFromKeysym(unsigned long keysym);

// The lParam of WM_KEYDOWN / WM_KEYUP and their system forms.
LPARAM KeyMessageLParam(unsigned scanCode, bool extended, bool altDown, bool wasDown, bool release);

}  // namespace platform::x11
