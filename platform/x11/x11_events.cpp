// The event loop: what the server sends becomes the platform's messages
// and window changes, beside the signals that end the program. The rules of
// the translation itself are pure functions (event_translation.h); this file
// reads the events and keeps the state they need.
#include "platform/x11/x11_display.h"

#include <X11/XKBlib.h>
#include <poll.h>

#include <algorithm>

#include "platform/x11/event_translation.h"
#include "platform/x11/signals.h"

namespace platform::x11 {

BackendEvent X11Display::MessageEvent(Window window, UINT message, WPARAM wParam, LPARAM lParam,
                                      int rootX, int rootY) {
  BackendEvent event;
  event.kind = BackendEvent::Kind::Message;
  event.window = static_cast<NativeWindow>(window);
  event.message = message;
  event.wParam = wParam;
  event.lParam = lParam;
  event.pointer = POINT{rootX, rootY};
  return event;
}

void X11Display::DrainSignals() {
  if (!TakeSignals()) return;
  // Dialogs first (newest on top), then the program's main windows, so a
  // modal loop ends before the window behind it.
  std::vector<WindowRecord*> targets;
  for (auto& [id, record] : windows_) targets.push_back(record.get());
  std::sort(targets.begin(), targets.end(), [](const WindowRecord* a, const WindowRecord* b) {
    bool aDialog = a->role == WindowRecord::Role::Dialog;
    bool bDialog = b->role == WindowRecord::Role::Dialog;
    if (aDialog != bDialog) return aDialog;
    return aDialog ? a->order > b->order : a->order < b->order;
  });
  POINT pointer = Usable() ? PointerPosition() : POINT{0, 0};
  for (WindowRecord* record : targets) {
    Push(MessageEvent(record->id, kWmClose, 0, 0, pointer.x, pointer.y));
  }
}

void X11Display::TranslateKey(XKeyEvent& key, WindowRecord& record) {
  KeyInput input;
  input.release = key.type == KeyRelease;
  input.keycode = key.keycode;
  input.state = key.state;
  input.keysym = XkbKeycodeToKeysym(display_, static_cast<KeyCode>(key.keycode), 0, 0);
  input.shiftedKeysym = XkbKeycodeToKeysym(display_, static_cast<KeyCode>(key.keycode), 0, 1);
  input.wasDown = keysDown_.count(key.keycode) != 0;
  if (input.release) {
    keysDown_.erase(key.keycode);
  } else {
    keysDown_.insert(key.keycode);
  }
  InputMessage message = KeyMessage(input);
  Push(MessageEvent(record.id, message.message, message.wParam, message.lParam, key.x_root,
                    key.y_root));
}

void X11Display::TranslateButton(XButtonEvent& button, WindowRecord& record) {
  bool press = button.type == ButtonPress;
  std::optional<InputMessage> message = ButtonMessage(ButtonInput{
      press, button.button, button.state, button.x, button.y, button.x_root, button.y_root});
  if (!message) return;
  Push(MessageEvent(record.id, message->message, message->wParam, message->lParam, button.x_root,
                    button.y_root));

  if (record.dialog && button.button == Button1) {
    DialogState& state = *record.dialog;
    int control = ControlAt(state, button.x, button.y);
    if (press) {
      state.pressedId = control;
      state.hoverId = control;
      RedrawDialog(record);
    } else {
      int pressed = state.pressedId;
      state.pressedId = 0;
      state.hoverId = control;
      RedrawDialog(record);
      if (pressed != 0 && pressed == control) {
        BackendEvent activated;
        activated.kind = BackendEvent::Kind::ControlActivated;
        activated.window = static_cast<NativeWindow>(record.id);
        activated.controlId = control;
        activated.pointer = POINT{button.x_root, button.y_root};
        Push(activated);
      }
    }
  }
}

void X11Display::TranslateMotion(XMotionEvent& motion, WindowRecord& record) {
  // Only the newest position of a burst matters, as on the platform.
  XEvent later;
  while (XCheckTypedWindowEvent(display_, motion.window, MotionNotify, &later))
    motion = later.xmotion;
  InputMessage message = MotionMessage(motion.state, motion.x, motion.y);
  Push(MessageEvent(record.id, message.message, message.wParam, message.lParam, motion.x_root,
                    motion.y_root));
  if (record.dialog) {
    int control = ControlAt(*record.dialog, motion.x, motion.y);
    if (control != record.dialog->hoverId) {
      record.dialog->hoverId = control;
      RedrawDialog(record);
    }
  }
}

// Activation in the platform's sense: the focus moved between one of our
// windows and another program's. Moves among our own windows (the saver and
// its dialog) are not reported: a FocusOut is only settled once the events
// read with it are through, and a FocusIn on another of ours among them
// cancels it.
void X11Display::SetAppActive(bool active) {
  if (active == appActive_) return;
  appActive_ = active;
  // One notice per switch: the window manager hands it to every top-level
  // window of the program itself, so one per window would repeat it.
  const WindowRecord* first = nullptr;
  for (auto& [id, record] : windows_) {
    if (record->role == WindowRecord::Role::Child) continue;
    if (first == nullptr || record->order < first->order) first = record.get();
  }
  if (first == nullptr) return;
  POINT pointer = PointerPosition();
  Push(MessageEvent(first->id, kWmActivateApp, active ? 1 : 0, 0, pointer.x, pointer.y));
}

void X11Display::SettleFocusOut() {
  if (!focusOutPending_) return;
  focusOutPending_ = false;
  if (!FocusIsOurs()) SetAppActive(false);
}

void X11Display::OnHostConfigure(const XConfigureEvent& configure) {
  for (auto& [id, record] : windows_) {
    if (record->role != WindowRecord::Role::Child || record->host != configure.window) continue;
    if (configure.width == record->width && configure.height == record->height) continue;
    ErrorTrap trap(display_);
    XResizeWindow(display_, id, static_cast<unsigned>(std::max(configure.width, 1)),
                  static_cast<unsigned>(std::max(configure.height, 1)));
    if (record->width == 0 || record->height == 0) XMapWindow(display_, id);
    trap.Finish();
    // The child's own ConfigureNotify reports the new size; a child that
    // shrinks to nothing reports it here since X keeps it 1 by 1.
    if (configure.width == 0 || configure.height == 0) {
      record->width = configure.width;
      record->height = configure.height;
      XUnmapWindow(display_, id);
      BackendEvent resized;
      resized.kind = BackendEvent::Kind::Resized;
      resized.window = static_cast<NativeWindow>(id);
      resized.size = SIZE{record->width, record->height};
      Push(resized);
    }
  }
}

void X11Display::OnHostDestroyed(Window host) {
  watchedHosts_.erase(host);
  std::vector<Window> orphans;
  for (auto& [id, record] : windows_) {
    if (record->role == WindowRecord::Role::Child && record->host == host) orphans.push_back(id);
  }
  for (Window id : orphans) ForgetDestroyedWindow(id);
}

void X11Display::ForgetDestroyedWindow(Window id) {
  // The X window is gone already: drop our record without touching the
  // server and tell the window manager, which sends the platform's messages.
  auto it = windows_.find(id);
  std::unique_ptr<WindowRecord> record = std::move(it->second);
  windows_.erase(it);
  CountLiveWindows(-1);
  ReleaseRecord(*record, false);
  BackendEvent destroyed;
  destroyed.kind = BackendEvent::Kind::Destroyed;
  destroyed.window = static_cast<NativeWindow>(id);
  Push(destroyed);
}

void X11Display::Translate(XEvent& event) {
  if (event.type == shmCompletionType_ && shmCompletionType_ >= 0) {
    auto& done = reinterpret_cast<XShmCompletionEvent&>(event);
    if (WindowRecord* record = Find(static_cast<Window>(done.drawable)))
      record->frame.putPending = false;
    return;
  }
  Window target = event.xany.window;
  if (event.type == DestroyNotify) {
    Window gone = event.xdestroywindow.window;
    if (watchedHosts_.count(gone) != 0) {
      OnHostDestroyed(gone);
    } else if (Find(gone) != nullptr) {
      // Destroyed by someone else (the server, a window manager); our own
      // DestroyNativeWindow forgets the record before its DestroyNotify comes.
      ForgetDestroyedWindow(gone);
    }
    return;
  }
  if (event.type == ConfigureNotify && watchedHosts_.count(event.xconfigure.window) != 0) {
    OnHostConfigure(event.xconfigure);
    return;
  }
  WindowRecord* record = Find(target);
  if (record == nullptr) return;
  switch (event.type) {
    case KeyPress:
    case KeyRelease:
      TranslateKey(event.xkey, *record);
      break;
    case ButtonPress:
    case ButtonRelease:
      TranslateButton(event.xbutton, *record);
      break;
    case MotionNotify:
      TranslateMotion(event.xmotion, *record);
      break;
    case LeaveNotify:
      if (record->dialog && record->dialog->hoverId != 0) {
        record->dialog->hoverId = 0;
        RedrawDialog(*record);
      }
      break;
    case FocusIn:
    case FocusOut:
      switch (FocusMoveOf(event.type == FocusIn, event.xfocus.mode, event.xfocus.detail)) {
        case FocusMove::In:
          focusOutPending_ = false;
          SetAppActive(true);
          break;
        case FocusMove::Out:
          focusOutPending_ = true;
          break;
        case FocusMove::Unchanged:
          break;
      }
      break;
    case Expose:
      if (event.xexpose.count != 0) break;
      if (record->dialog) {
        RedrawDialog(*record);
      } else if (record->frame.image != nullptr) {
        PutFrame(*record);
      }
      break;
    case ConfigureNotify: {
      if (record->role == WindowRecord::Role::Child &&
          (record->width == 0 || record->height == 0) &&
          (event.xconfigure.width == 1 && event.xconfigure.height == 1)) {
        break;  // the stand-in size of an empty child
      }
      if (event.xconfigure.width != record->width || event.xconfigure.height != record->height) {
        record->width = event.xconfigure.width;
        record->height = event.xconfigure.height;
        BackendEvent resized;
        resized.kind = BackendEvent::Kind::Resized;
        resized.window = static_cast<NativeWindow>(record->id);
        resized.size = SIZE{record->width, record->height};
        Push(resized);
      }
      break;
    }
    case MapNotify:
      if (record->dialog) {
        ErrorTrap trap(display_);
        XSetInputFocus(display_, record->id, RevertToParent, CurrentTime);
        trap.Finish();
      }
      break;
    case VisibilityNotify:
      if (event.xvisibility.state != VisibilityUnobscured) KeepOnTop(*record);
      break;
    case ClientMessage:
      if (event.xclient.message_type == atoms_.wmProtocols &&
          static_cast<Atom>(event.xclient.data.l[0]) == atoms_.wmDeleteWindow) {
        POINT pointer = PointerPosition();
        Push(MessageEvent(record->id, kWmClose, 0, 0, pointer.x, pointer.y));
      } else if (event.xclient.message_type == atoms_.windowMessage && event.xclient.format == 32) {
        POINT pointer = PointerPosition();
        Push(MessageEvent(record->id, static_cast<UINT>(event.xclient.data.l[0]),
                          static_cast<WPARAM>(static_cast<std::uint32_t>(event.xclient.data.l[1])),
                          static_cast<LPARAM>(static_cast<std::int32_t>(event.xclient.data.l[2])),
                          pointer.x, pointer.y));
      }
      break;
    default:
      break;
  }
}

// Reads what the server sent. `readable`: poll saw the socket ready; if no
// whole event came of it, a round trip tells a dead server from a partial
// read (Xlib notices end of file only when it waits for a reply).
bool X11Display::PumpX(bool readable) {
  if (XPending(display_) == 0 && readable && !lost_) XSync(display_, False);
  while (!lost_ && XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    Translate(event);
  }
  if (!lost_) SettleFocusOut();
  return !queue_.empty();
}

bool X11Display::NextEvent(BackendEvent* event, int timeoutMs) {
  std::uint64_t deadline =
      timeoutMs < 0 ? 0 : MonotonicMs() + static_cast<std::uint64_t>(timeoutMs);
  bool polled = false;
  for (;;) {
    DrainSignals();
    if (!queue_.empty()) {
      *event = queue_.front();
      queue_.pop_front();
      return true;
    }
    if (lost_) {
      *event = BackendEvent{};
      event->kind = BackendEvent::Kind::ConnectionLost;
      return true;
    }
    if (display_ != nullptr) {
      PumpX(false);
      if (!queue_.empty() || lost_) continue;
    }
    int wait = -1;
    if (timeoutMs >= 0) {
      std::uint64_t now = MonotonicMs();
      if (polled && now >= deadline) return false;
      wait = static_cast<int>(deadline > now ? deadline - now : 0);
    }
    pollfd fds[2];
    nfds_t count = 0;
    if (SignalPipeFd() >= 0) fds[count++] = pollfd{SignalPipeFd(), POLLIN, 0};
    int xIndex = -1;
    if (display_ != nullptr) {
      xIndex = static_cast<int>(count);
      fds[count++] = pollfd{ConnectionNumber(display_), POLLIN, 0};
    }
    int ready = poll(fds, count, wait);
    polled = true;
    if (ready > 0 && xIndex >= 0 && (fds[xIndex].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      PumpX(true);
    }
  }
}

}  // namespace platform::x11
