// Our own windows: creation with the properties desktops look for, the
// full-screen window's focus and grabs, keeping it on top, and giving every
// window's resources back.
#include "platform/x11/x11_backend.h"
#include "platform/x11/x11_display.h"

#include <X11/Xatom.h>
#include <unistd.h>

#include <algorithm>

#include "platform/x11/signals.h"
#include "platform/x11/window_queries.h"

namespace platform::x11 {
namespace {

std::vector<unsigned long>& IconProperty() {
  static std::vector<unsigned long> property;  // _NET_WM_ICON: w, h, pixels, w, h, ...
  return property;
}

// Window titles are the platform's ANSI text; treat them as Latin-1 for the
// UTF-8 name that desktops prefer.
std::string Latin1ToUtf8(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

constexpr long kWindowEvents = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask |
                               ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                               FocusChangeMask;
constexpr long kChildEvents = ExposureMask | StructureNotifyMask;

}  // namespace

void SetProgramIcon(std::vector<IconImage> images) {
  std::vector<unsigned long>& property = IconProperty();
  property.clear();
  for (const IconImage& image : images) {
    if (image.width <= 0 || image.height <= 0 ||
        image.argb.size() !=
            static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
      continue;
    }
    property.push_back(static_cast<unsigned long>(image.width));
    property.push_back(static_cast<unsigned long>(image.height));
    for (std::uint32_t pixel : image.argb) property.push_back(pixel);
  }
}

WindowRecord* X11Display::Find(Window id) {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : it->second.get();
}

// --- Our windows --------------------------------------------------------------

void X11Display::SetCommonProperties(Window id, const std::string& className,
                                     const std::string& title, bool dialog) {
  // FindTopLevel from another process matches on WM_CLASS and WM_NAME.
  XClassHint classHint{};
  std::string resName = className;
  std::string resClass = className;
  classHint.res_name = resName.data();
  classHint.res_class = resClass.data();
  XSetClassHint(display_, id, &classHint);
  XStoreName(display_, id, title.c_str());
  std::string utf8 = Latin1ToUtf8(title);
  XChangeProperty(display_, id, atoms_.netWmName, atoms_.utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()),
                  static_cast<int>(utf8.size()));
  long pid = static_cast<long>(getpid());
  XChangeProperty(display_, id, atoms_.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  const std::vector<unsigned long>& icon = IconProperty();
  if (!icon.empty()) {
    XChangeProperty(display_, id, atoms_.netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(icon.data()),
                    static_cast<int>(icon.size()));
  }
  Atom protocols[] = {atoms_.wmDeleteWindow};
  XSetWMProtocols(display_, id, protocols, 1);
  XWMHints hints{};
  hints.flags = InputHint | StateHint;
  hints.input = True;
  hints.initial_state = NormalState;
  XSetWMHints(display_, id, &hints);
  if (dialog) {
    XChangeProperty(display_, id, atoms_.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&atoms_.netWmWindowTypeDialog), 1);
  }
}

NativeWindow X11Display::CreateNativeWindow(const NativeWindowDesc& desc) {
  if (!EnsureOpen()) {
    ReportCreateFailure("window");
    return 0;
  }
  int width = std::max(0, static_cast<int>(desc.rect.right - desc.rect.left));
  int height = std::max(0, static_cast<int>(desc.rect.bottom - desc.rect.top));
  Window parent = root_;
  if (desc.parent != 0) {
    XWindowAttributes hostAttributes{};
    if (!ForeignAttributes(desc.parent, &hostAttributes)) {
      ReportDiagnostic(Diagnostic::X11ParentMissing, ProgramName(),
                       static_cast<unsigned>(desc.parent));
      return 0;
    }
    parent = desc.parent;
  }

  XSetWindowAttributes attributes{};
  attributes.background_pixel = BlackPixel(display_, screen_);
  // A border of our own: one copied from the parent only fits a parent of
  // our depth, and a preview host may have another (a 32-bit ARGB window).
  attributes.border_pixel = BlackPixel(display_, screen_);
  // A child inside another program's window (a preview, a saver daemon's
  // window) selects no input: keys, clicks and motion over it go on to the
  // host, as they did before we came.
  const bool child = desc.parent != 0;
  // A child of the root window is drawn as the root's own picture: below
  // every other window, where no window manager takes it over.
  const bool onRoot = child && desc.parent == root_;
  attributes.event_mask =
      child ? kChildEvents : kWindowEvents | (desc.topmost ? VisibilityChangeMask : 0);
  attributes.override_redirect = desc.topmost || onRoot ? True : False;
  attributes.colormap = colormap_;
  unsigned long mask = CWBackPixel | CWBorderPixel | CWEventMask | CWOverrideRedirect | CWColormap;
  ErrorTrap trap(display_);
  // X has no empty windows: a 0 by 0 client area is a 1 by 1 window left
  // unmapped until it grows.
  Window id = XCreateWindow(display_, parent, desc.rect.left, desc.rect.top,
                            static_cast<unsigned>(std::max(width, 1)),
                            static_cast<unsigned>(std::max(height, 1)), 0, depth_, InputOutput,
                            visual_, mask, &attributes);
  if (!trap.Finish() || id == 0) {
    ReportDiagnostic(Diagnostic::X11ServerRefused, ProgramName(), "window");
    return 0;
  }

  auto record = std::make_unique<WindowRecord>();
  record->id = id;
  record->width = width;
  record->height = height;
  record->order = nextOrder_++;
  record->topmost = desc.topmost && desc.parent == 0;
  if (desc.parent != 0) {
    record->role = WindowRecord::Role::Child;
    record->host = desc.parent;
    // The child follows its host's size and goes when the host goes. The
    // host usually belongs to another program; watching its structure does
    // not disturb that program's own event selection.
    if (Find(desc.parent) == nullptr && watchedHosts_.insert(desc.parent).second) {
      XSelectInput(display_, desc.parent, StructureNotifyMask);
    }
    // Named like the top-level windows, for people's tools; FindTopLevel
    // does not look at children.
    XClassHint classHint{};
    std::string resName = desc.className;
    classHint.res_name = resName.data();
    classHint.res_class = resName.data();
    XSetClassHint(display_, id, &classHint);
    XStoreName(display_, id, desc.title.c_str());
  } else {
    SetCommonProperties(id, desc.className, desc.title, false);
    if (!record->topmost) {
      XSizeHints size{};
      size.flags = PPosition | PSize;
      size.x = desc.rect.left;
      size.y = desc.rect.top;
      size.width = std::max(width, 1);
      size.height = std::max(height, 1);
      XSetWMNormalHints(display_, id, &size);
    }
  }
  WindowRecord& stored = *record;
  windows_[id] = std::move(record);
  CountLiveWindows(1);

  if (desc.visible && width > 0 && height > 0) {
    if (stored.topmost) {
      XMapRaised(display_, id);
      TakeFocusAndGrab(stored);
    } else {
      XMapWindow(display_, id);
      if (onRoot) XLowerWindow(display_, id);
    }
  }
  XFlush(display_);
  return static_cast<NativeWindow>(id);
}

// Full screen takes the keyboard and the pointer the way a screen saver
// must: input focus, then active grabs so keys and clicks reach us even while
// another client holds the focus. Another client may hold a grab for a moment
// (a menu is open); try a few times, then carry on with the focus alone.
void X11Display::TakeFocusAndGrab(WindowRecord& record) {
  XSync(display_, False);
  {
    ErrorTrap trap(display_);
    XSetInputFocus(display_, record.id, RevertToParent, CurrentTime);
    trap.Finish();
  }
  bool keyboard = false, pointer = false;
  for (int attempt = 0; attempt < 5 && !(keyboard && pointer) && !lost_; ++attempt) {
    if (attempt > 0) Sleep(20);
    if (!keyboard) {
      keyboard = XGrabKeyboard(display_, record.id, True, GrabModeAsync, GrabModeAsync,
                               CurrentTime) == GrabSuccess;
    }
    if (!pointer) {
      pointer = XGrabPointer(display_, record.id, True,
                             ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                             GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
    }
  }
  record.grabbed = keyboard || pointer;
  if (!lost_ && (!keyboard || !pointer)) {
    ReportDiagnostic(
        Diagnostic::X11GrabIncomplete, ProgramName(),
        !keyboard && !pointer ? "keyboard and pointer" : (!keyboard ? "keyboard" : "pointer"));
  }
}

void X11Display::ReleaseRecord(WindowRecord& record, bool windowStillExists) {
  if (record.frame.putPending && Usable()) XSync(display_, False);
  FreeFrame(record.frame);
  if (record.dialog) {
    if (record.dialog->draw != nullptr) XftDrawDestroy(record.dialog->draw);
    if (record.dialog->buffer != 0 && Usable()) XFreePixmap(display_, record.dialog->buffer);
  }
  if (record.grabbed && Usable()) {
    XUngrabKeyboard(display_, CurrentTime);
    XUngrabPointer(display_, CurrentTime);
  }
  if (windowStillExists && Usable()) {
    ErrorTrap trap(display_);  // the host may have taken a child with it already
    XDestroyWindow(display_, record.id);
    trap.Finish();
  }
  if (record.role == WindowRecord::Role::Child) {
    Window host = record.host;
    bool hostStillUsed = false;
    for (auto& [id, other] : windows_) {
      if (other.get() != &record && other->role == WindowRecord::Role::Child &&
          other->host == host) {
        hostStillUsed = true;
      }
    }
    if (!hostStillUsed && watchedHosts_.erase(host) != 0 && windowStillExists && Usable()) {
      ErrorTrap trap(display_);
      XSelectInput(display_, host, NoEventMask);
      trap.Finish();
    }
  }
}

void X11Display::DestroyNativeWindow(NativeWindow window) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  std::unique_ptr<WindowRecord> record = std::move(it->second);
  windows_.erase(it);
  CountLiveWindows(-1);
  ReleaseRecord(*record, true);
  if (Usable()) XFlush(display_);
}

void X11Display::HidePointer(NativeWindow window) {
  WindowRecord* record = Find(window);
  if (record == nullptr || !Usable()) return;
  XDefineCursor(display_, record->id, blankCursor_);
  XFlush(display_);
}

// Something else came over the full-screen window. Raise it again unless
// what covers it is one of our own dialogs, which belong above it; a client
// that keeps raising itself gets an answer at most ten times a second.
void X11Display::KeepOnTop(WindowRecord& record) {
  if (!record.topmost) return;
  std::uint64_t now = MonotonicMs();
  if (now - lastRaiseMs_ < 100) return;
  ErrorTrap trap(display_);
  std::optional<WindowTree> top = QueryTree(display_, root_);
  if (!top) return;
  bool foreignAbove = false;
  bool above = false;
  for (Window child : top->children) {
    if (foreignAbove) break;
    if (child == record.id) {
      above = true;
      continue;
    }
    if (!above || IsOursOrInside(child)) continue;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, child, &attributes) || attributes.map_state != IsViewable) {
      continue;
    }
    // A window manager frame around one of our dialogs is ours too.
    bool holdsOurs = false;
    if (std::optional<WindowTree> frame = QueryTree(display_, child)) {
      for (Window inner : frame->children) holdsOurs = holdsOurs || IsOursOrInside(inner);
    }
    foreignAbove = !holdsOurs;
  }
  if (foreignAbove) {
    lastRaiseMs_ = now;
    XRaiseWindow(display_, record.id);
    std::vector<WindowRecord*> dialogs;
    for (auto& [id, other] : windows_) {
      if (other->role == WindowRecord::Role::Dialog) dialogs.push_back(other.get());
    }
    std::sort(dialogs.begin(), dialogs.end(),
              [](const WindowRecord* a, const WindowRecord* b) { return a->order < b->order; });
    for (WindowRecord* dialog : dialogs) XRaiseWindow(display_, dialog->id);
  }
  trap.Finish();
}

}  // namespace platform::x11
