// Windows of any program, ours included: whether they exist, their size and
// parent, the top-level window of a class and title, the window that holds
// the focus, and messages to another program's window.
#include "platform/x11/x11_display.h"

#include <strings.h>

#include <cstring>

#include "platform/x11/window_queries.h"

namespace platform::x11 {

bool X11Display::ForeignAttributes(Window id, XWindowAttributes* attributes) {
  if (!Usable() || id == 0) return false;
  ErrorTrap trap(display_);
  Status status = XGetWindowAttributes(display_, id, attributes);
  return trap.Finish() && status != 0;
}

bool X11Display::IsWindow(NativeWindow window) {
  if (window == 0) return false;
  if (Find(window) != nullptr) return true;
  if (!EnsureOpen()) return false;
  XWindowAttributes attributes{};
  return ForeignAttributes(window, &attributes);
}

bool X11Display::GetClientRect(NativeWindow window, RECT* rect) {
  if (WindowRecord* record = Find(window)) {
    *rect = RECT{0, 0, record->width, record->height};
    return true;
  }
  if (window == 0 || !EnsureOpen()) return false;
  XWindowAttributes attributes{};
  if (!ForeignAttributes(window, &attributes)) return false;
  *rect = RECT{0, 0, attributes.width, attributes.height};
  return true;
}

NativeWindow X11Display::GetParent(NativeWindow window) {
  if (WindowRecord* record = Find(window)) return static_cast<NativeWindow>(record->host);
  if (window == 0 || !EnsureOpen()) return 0;
  ErrorTrap trap(display_);
  std::optional<WindowTree> tree = QueryTree(display_, window);
  if (!trap.Finish() || !tree) return 0;
  Window parent = tree->parent;
  // A top-level window (a child of the root, or a client inside a window
  // manager's frame) has no parent; its owner, if any, stands in for one.
  if (parent == root_ || IsManagedClient(window)) {
    Window owner = 0;
    if (XGetTransientForHint(display_, window, &owner) && owner != root_) {
      return static_cast<NativeWindow>(owner);
    }
    return 0;
  }
  return static_cast<NativeWindow>(parent);
}

bool X11Display::MatchesTopLevel(Window id, const char* className, const char* title) {
  if (className != nullptr) {
    XClassHint hint{};
    if (!XGetClassHint(display_, id, &hint)) return false;
    // Class names are compared without regard to case, as the platform does.
    bool match = hint.res_class != nullptr && strcasecmp(hint.res_class, className) == 0;
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
    if (!match) return false;
  }
  if (title != nullptr) {
    char* name = nullptr;
    bool match = false;
    if (XFetchName(display_, id, &name) && name != nullptr) {
      match = std::strcmp(name, title) == 0;
      XFree(name);
    }
    if (!match) return false;
  }
  return true;
}

// Top-level windows are the root's children, and the clients that a window
// manager put inside its frames (they carry WM_STATE). Children of other
// windows, such as a preview inside its host, are not top-level.
bool X11Display::IsManagedClient(Window id) {
  return HasWmState(display_, id, atoms_.wmState);
}

NativeWindow X11Display::SearchTopLevel(Window parent, const char* className, const char* title,
                                        int depth) {
  std::optional<WindowTree> tree = QueryTree(display_, parent);
  if (!tree) return 0;
  const std::vector<Window>& children = tree->children;
  // Children come bottom to top; the window on top wins, as on the platform.
  for (auto child = children.rbegin(); child != children.rend(); ++child) {
    if ((parent == root_ || IsManagedClient(*child)) && MatchesTopLevel(*child, className, title))
      return static_cast<NativeWindow>(*child);
  }
  for (auto child = children.rbegin(); depth > 0 && child != children.rend(); ++child) {
    if (NativeWindow found = SearchTopLevel(*child, className, title, depth - 1)) return found;
  }
  return 0;
}

NativeWindow X11Display::FindTopLevel(const char* className, const char* title) {
  if (!EnsureOpen()) return 0;
  ErrorTrap trap(display_);  // windows may vanish while we walk the tree
  NativeWindow found = SearchTopLevel(root_, className, title, 2);
  trap.Finish();
  return found;
}

// The client window that holds `id`: `id` itself when it is ours or carries
// a window manager's WM_STATE, else the first such window below the root
// child that contains it.
Window X11Display::TopLevelClientOf(Window id) {
  Window current = id;
  while (current != 0 && current != root_) {
    if (Find(current) != nullptr || IsManagedClient(current)) return current;
    std::optional<WindowTree> tree = QueryTree(display_, current);
    if (!tree) return 0;
    if (tree->parent == root_) return current;
    current = tree->parent;
  }
  return 0;
}

NativeWindow X11Display::GetForegroundWindow() {
  if (!EnsureOpen()) return 0;
  ErrorTrap trap(display_);
  Window focus = FocusedWindow(display_, root_);
  Window found = 0;
  if (focus != None && focus != root_) found = TopLevelClientOf(focus);
  if (!trap.Finish()) return 0;
  return static_cast<NativeWindow>(found);
}

bool X11Display::SetForegroundWindow(NativeWindow window) {
  if (window == 0 || !EnsureOpen()) return false;
  XWindowAttributes attributes{};
  if (!ForeignAttributes(window, &attributes)) return false;
  // Ask a window manager first (it may want to move the window to the
  // current desktop), then raise and focus directly for override-redirect
  // windows and desktops without one.
  XEvent activate{};
  activate.xclient.type = ClientMessage;
  activate.xclient.window = window;
  activate.xclient.message_type = atoms_.netActiveWindow;
  activate.xclient.format = 32;
  activate.xclient.data.l[0] = 2;
  activate.xclient.data.l[1] = CurrentTime;
  ErrorTrap trap(display_);
  XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &activate);
  XRaiseWindow(display_, window);
  if (attributes.map_state == IsViewable)
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  trap.Finish();
  if (WindowRecord* record = Find(window); record != nullptr && record->dialog == nullptr) {
    KeepOnTop(*record);
  }
  return true;
}

bool X11Display::PostForeignMessage(NativeWindow window, UINT message, WPARAM wParam,
                                    LPARAM lParam) {
  if (window == 0 || !EnsureOpen()) return false;
  // Another program's window learns of the message through a client
  // message to the window's own client (event mask 0 sends to its creator).
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = atoms_.windowMessage;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(message);
  event.xclient.data.l[1] = static_cast<long>(static_cast<std::uint32_t>(wParam));
  event.xclient.data.l[2] = static_cast<long>(static_cast<std::int32_t>(lParam));
  ErrorTrap trap(display_);
  Status sent = XSendEvent(display_, window, False, NoEventMask, &event);
  return trap.Finish() && sent != 0;
}

bool X11Display::IsOursOrInside(Window id) {
  Window current = id;
  for (int guard = 0; current != 0 && current != root_ && guard < 64; ++guard) {
    if (Find(current) != nullptr) return true;
    std::optional<WindowTree> tree = QueryTree(display_, current);
    if (!tree) return false;
    current = tree->parent;
  }
  return false;
}

bool X11Display::FocusIsOurs() {
  ErrorTrap trap(display_);
  Window focus = FocusedWindow(display_, root_);
  bool ours = focus != None && IsOursOrInside(focus);
  trap.Finish();
  return ours;
}

}  // namespace platform::x11
