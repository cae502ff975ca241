/*
 * Wraps three Xlib queries so they are asked in one place. Each copies or frees Xlib's returned
 * memory itself, so callers never free anything.
 */
#include "platform/x11/window_queries.h"

namespace platform::x11 {

std::optional<WindowTree> QueryTree(Display* display, Window window) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  // A failed query gives nullopt; the root it returns is not kept.
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return std::nullopt;
  WindowTree tree;
  tree.parent = parent;
  if (children != nullptr) {
    // Copies the children into the vector before freeing Xlib's array, so the result owns its
    // data.
    tree.children.assign(children, children + count);
    XFree(children);
  }
  return tree;
}

bool HasWmState(Display* display, Window window, Atom wmState) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  // Fetches at most two longs only to learn the property's type; type None means the window lacks
  // WM_STATE.
  bool present = XGetWindowProperty(display, window, wmState, 0, 2, False, AnyPropertyType, &type,
                                    &format, &items, &after, &data) == Success &&
                 type != None;
  if (data != nullptr) XFree(data);
  return present;
}

Window FocusedWindow(Display* display, Window root) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  // Under PointerRoot, the root's child beneath the pointer is returned, or None when the pointer
  // is over no child.
  if (focus == PointerRoot) {
    Window rootReturn = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    XQueryPointer(display, root, &rootReturn, &child, &rootX, &rootY, &x, &y, &mask);
    focus = child;
  }
  return focus;
}

}  // namespace platform::x11
