// Questions about windows that may belong to other programs, each asked in
// one place. Such a window can vanish at any moment: callers run these
// inside an ErrorTrap and treat a failed answer as "no such window".
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <vector>

namespace platform::x11 {

struct WindowTree {
  Window parent = 0;
  std::vector<Window> children;  // bottom to top
};
std::optional<WindowTree> QueryTree(Display* display, Window window);

// A window manager marks the client windows it manages with WM_STATE.
bool HasWmState(Display* display, Window window, Atom wmState);

// The window that holds the keyboard focus. Under PointerRoot focus the keys
// go to whatever is under the pointer: the root's child there stands for it.
// None when nothing has the focus.
Window FocusedWindow(Display* display, Window root);

}  // namespace platform::x11
