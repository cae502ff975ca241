// The window manager's modal dialogs: the dialog logic that the platform
// gives every dialog (focus, Tab, Enter, Esc, the close box), the modal loop
// that keeps the program's other windows running, and dialogs from
// templates.
#include <algorithm>

#include "base/check.h"
#include "platform/core/diagnostics.h"
#include "platform/core/dialog_template.h"
#include "platform/core/internal.h"
#include "platform/core/window_manager_internal.h"
#include "platform/resources.h"

namespace platform {
namespace wm {
namespace {

// Stores the new focus index and tells the backend the focused control's id. An index of -1 clears
// the focus and sends id 0; the check bounds only the top of the range.
void FocusControl(const std::shared_ptr<Window>& w, int index) {
  KALETH_CHECK(index < static_cast<int>(w->dialog->controls.size()),
               "the focus is on one of the dialog's own controls");
  w->dialog->focus = index;
  const int id = index >= 0 ? w->dialog->controls[static_cast<std::size_t>(index)].id : 0;
  if (DisplayBackend* backend = CurrentDisplayBackend()) backend->SetDialogFocus(w->id, id);
}

bool IsPushButton(const DialogControlState& c) {
  return c.kind == DialogControl::Kind::PushButton ||
         c.kind == DialogControl::Kind::DefaultPushButton;
}

// Walks the controls after the focused one and wraps around, so the focused control itself is the
// last one tried. With no focus (-1) the walk starts at index 0. Example: three controls with
// focus 2 are tried in the order 0, 1, 2. If no control is a tab stop the focus stays put, and
// with no controls the loop never runs, so there is no modulo by zero.
void FocusNextTabStop(const std::shared_ptr<Window>& w) {
  const auto& controls = w->dialog->controls;
  const int count = static_cast<int>(controls.size());
  for (int step = 1; step <= count; ++step) {
    const int index = ((w->dialog->focus < 0 ? -1 : w->dialog->focus) + step) % count;
    if (controls[static_cast<std::size_t>(index)].tabStop) {
      FocusControl(w, index);
      return;
    }
  }
}

// Sends the click at once through CallWindow, as a WM_COMMAND with BN_CLICKED and lParam 0, so the
// window handles it before this returns.
void Command(const std::shared_ptr<Window>& w, int id) {
  CallWindow(w, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
}

// Only push buttons count, so a WM_COMMAND carrying the id of a message box's icon or text never
// ends the box.
bool HasControl(const ModalDialogState& d, int id) {
  for (const auto& c : d.controls)
    if (c.id == id && IsPushButton(c)) return true;
  return false;
}

// Esc and the close box: Cancel when there is one. A message box without a
// Cancel button answers OK when OK is its only button, else ignores them.
void CancelDialog(const std::shared_ptr<Window>& w) {
  const ModalDialogState& d = *w->dialog;
  // For example, MB_YESNO or MB_ABORTRETRYIGNORE has no Cancel button and is not MB_OK, so Esc and
  // the close box do nothing there.
  if (d.isMessageBox && !HasControl(d, IDCANCEL)) {
    if ((d.messageBoxType & MB_TYPEMASK) == MB_OK) Command(w, IDOK);
    return;
  }
  Command(w, IDCANCEL);
}

// Enter presses the focused push button, else the default one, else OK.
void AcceptDialog(const std::shared_ptr<Window>& w) {
  const ModalDialogState& d = *w->dialog;
  // The focus is an index into controls, so a focused text or icon control falls through to the
  // default button.
  if (d.focus >= 0 && IsPushButton(d.controls[static_cast<std::size_t>(d.focus)])) {
    Command(w, d.controls[static_cast<std::size_t>(d.focus)].id);
    return;
  }
  for (const auto& c : d.controls) {
    if (c.kind == DialogControl::Kind::DefaultPushButton) {
      Command(w, c.id);
      return;
    }
  }
  // IDOK is sent even when no OK button exists. A message box drops it because HasControl fails,
  // while a template dialog's procedure still sees it.
  Command(w, IDOK);
}

}  // namespace

// Without a backend the fallback units are used, so layouts can still be computed.
SIZE DialogBaseUnits() {
  DisplayBackend* backend = CurrentDisplayBackend();
  return backend ? backend->DialogBaseUnits() : kFallbackDialogBaseUnits;
}

// Enter, Esc, Tab and Space key-downs are handled here first, so the dialog procedure never sees
// them. Message boxes have no procedure: only a click on one of their own push buttons ends them,
// with that button's id as the result.
LRESULT DialogWindowProc(const std::shared_ptr<Window>& w, UINT message, WPARAM wParam,
                         LPARAM lParam) {
  ModalDialogState& d = *w->dialog;
  const HWND hwnd = ToHwnd(w->id);
  if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) {
    switch (wParam) {
      case VK_RETURN:
        AcceptDialog(w);
        return 0;
      case VK_ESCAPE:
        CancelDialog(w);
        return 0;
      case VK_TAB:
        FocusNextTabStop(w);
        return 0;
      case VK_SPACE:
        if (d.focus >= 0 && IsPushButton(d.controls[static_cast<std::size_t>(d.focus)]))
          Command(w, d.controls[static_cast<std::size_t>(d.focus)].id);
        return 0;
      default:
        break;
    }
  }
  if (d.isMessageBox) {
    if (message == WM_COMMAND && HasControl(d, LOWORD(wParam)))
      EndDialog(hwnd, LOWORD(wParam));
    else if (message == WM_CLOSE || (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE))
      CancelDialog(w);
    return 0;
  }
  // A nonzero answer from the dialog procedure is returned as the result, and the default handling
  // below is skipped.
  const INT_PTR handled = d.proc ? d.proc(hwnd, message, wParam, lParam) : FALSE;
  if (handled) return handled;
  switch (message) {
    case WM_CLOSE:
      CancelDialog(w);
      return 0;
    case WM_SYSCOMMAND:
      // SC_CLOSE is turned into WM_CLOSE and sent back through this procedure. The dialog
      // procedure gets a chance at it before CancelDialog runs.
      if ((wParam & 0xFFF0) == SC_CLOSE) CallWindow(w, WM_CLOSE, 0, 0);
      return 0;
    default:
      return 0;
  }
}

// Rounds half away from zero and multiplies in long long so the product cannot overflow. Example:
// 50 units, base 8, divisor 4 gives (400+2)/4 = 100; -3 units, base 6, divisor 4 gives -((18+2)/4)
// = -5.
int DialogUnitsToPixels(int units, int base, int divisor) {
  const long long scaled = static_cast<long long>(units) * base;
  return static_cast<int>(scaled >= 0 ? (scaled + divisor / 2) / divisor
                                      : -((-scaled + divisor / 2) / divisor));
}

// Shows a dialog window and runs its modal loop until EndDialog, the quit
// request or the window's destruction; returns the result that ended it (0
// when it ended without one, -1 when it could not be shown). The owner, when
// it is ours, takes no input meanwhile; its timers and paint keep running.
INT_PTR RunModal(const DialogWindowDesc& desc, std::unique_ptr<ModalDialogState> state, HWND owner,
                 const char* title, LPARAM initParam, bool* shown) {
  *shown = false;
  DisplayBackend* backend = CurrentDisplayBackend();
  if (!backend) {
    ReportDiagnostic(Diagnostic::DialogWithoutDisplay, title);
    return -1;
  }
  const NativeWindow id = backend->CreateDialogWindow(desc);
  // Both failures return -1. Only here and above does `shown` stay false, which lets callers tell
  // a box that never appeared from one that ended with 0.
  if (!id) return -1;
  *shown = true;
  auto w = std::make_shared<Window>();
  w->id = id;
  // The serial orders pending paints: Retrieve serves the lowest serial first.
  w->serial = Wm().nextSerial++;
  w->className = "#32770";
  w->owner = owner;
  w->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
  w->title = title;
  w->width = desc.clientSize.cx;
  w->height = desc.clientSize.cy;
  w->dialog = std::move(state);
  // The window is registered before WM_INITDIALOG, so Find, EndDialog and CallWindow already work
  // during that message.
  Wm().windows[id] = w;
  auto ownerWindow = Find(owner);
  // The owner's counter makes ProcessEvent drop its input. Because it is a count, nested boxes
  // over one owner each add and remove their own share.
  if (ownerWindow) ++ownerWindow->disabled;

  const HWND hwnd = ToHwnd(id);
  const bool isMessageBox = w->dialog->isMessageBox;
  LRESULT focusFirst = TRUE;
  // Message boxes get no WM_INITDIALOG; their focus is preset by the caller. A zero answer to
  // WM_INITDIALOG means no focus is given unless one was preset.
  if (!isMessageBox) focusFirst = CallWindow(w, WM_INITDIALOG, 0, initParam);
  // The procedure may have destroyed or ended the dialog during WM_INITDIALOG, and then no focus
  // is set.
  if (Find(hwnd) && !w->dialog->ended) {
    if (w->dialog->focus >= 0)
      FocusControl(w, w->dialog->focus);
    else if (focusFirst)
      FocusNextTabStop(w);  // the first tab stop, as the system gives it
  }

  // The lambda holds `w`, so the dialog state stays readable after the window leaves the map.
  auto finished = [hwnd, w] { return !Find(hwnd) || w->dialog->ended; };
  while (!finished()) {
    MSG msg;
    // There is no window filter, so every window's messages, paints and timers keep flowing while
    // the box is up.
    const Got got = NextMessage(&msg, nullptr, 0, 0, finished);
    if (got == Got::Stopped) break;
    if (got == Got::Quit) {
      // The quit request ends the box and stays for the loop outside.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  // A box that was destroyed, or ended by the quit request without EndDialog, yields 0.
  const INT_PTR result = w->dialog->ended ? w->dialog->result : 0;
  DestroyWindowInternal(hwnd);
  if (ownerWindow) {
    KALETH_CHECK(ownerWindow->disabled > 0, "every modal box over a window enabled it once");
    --ownerWindow->disabled;
  }
  return result;
}

DialogControl::Kind KindOf(const DialogItemTemplate& item) {
  // A control's class can be given either as an atom or as a name. Any class other than button or
  // static, and any static that is not an icon, becomes Text.
  const bool button = item.classAtom == 0x80 || Upper(item.className.c_str()) == "BUTTON";
  const bool staticControl = item.classAtom == 0x82 || Upper(item.className.c_str()) == "STATIC";
  if (button) {
    return (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON ? DialogControl::Kind::DefaultPushButton
                                                          : DialogControl::Kind::PushButton;
  }
  if (staticControl && (item.style & 0x1F) == SS_ICON) return DialogControl::Kind::Icon;
  return DialogControl::Kind::Text;
}

}  // namespace wm
}  // namespace platform

namespace wm = platform::wm;
using platform::wm::Find;

INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner,
                               DLGPROC dialogProc, LPARAM initParam) {
  // Templates are looked up only by number; named templates fail with
  // ERROR_RESOURCE_NAME_NOT_FOUND.
  if (!instance) instance = platform::ProgramInstance();
  if (!templateName || !IS_INTRESOURCE(templateName)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return -1;  // templates are numbered here
  }
  const WORD templateId = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(templateName));
  std::size_t size = 0;
  const void* data =
      platform::FindResourceData(instance, platform::ResourceType::Dialog, templateId, &size);
  platform::DialogTemplate tmpl;
  if (!data || !platform::ParseDialogTemplate(data, size, &tmpl)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return -1;
  }
  if (owner && !IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  const SIZE base = wm::DialogBaseUnits();
  auto toX = [&](int units) { return wm::DialogUnitsToPixels(units, base.cx, 4); };
  auto toY = [&](int units) { return wm::DialogUnitsToPixels(units, base.cy, 8); };

  platform::DialogWindowDesc desc;
  desc.owner = platform::ToNative(owner);
  desc.title = tmpl.title;
  desc.clientSize = SIZE{toX(tmpl.cx), toY(tmpl.cy)};
  auto state = std::make_unique<wm::ModalDialogState>();
  state->proc = dialogProc;
  // The record lists the ids of every item, hidden ones included. Only visible items become
  // controls.
  std::vector<int> controlIds;
  for (const platform::DialogItemTemplate& item : tmpl.items) {
    controlIds.push_back(item.id);
    if (!(item.style & WS_VISIBLE)) continue;
    platform::DialogControl control;
    control.kind = wm::KindOf(item);
    control.id = item.id;
    control.rect = RECT{toX(item.x), toY(item.y), toX(item.x + item.cx), toY(item.y + item.cy)};
    control.text = item.text;
    desc.controls.push_back(control);
    state->controls.push_back(wm::DialogControlState{
        item.id, control.kind, (item.style & WS_TABSTOP) && !(item.style & WS_DISABLED)});
  }
  // The record is opened only after all argument checks have passed. It is closed with whatever
  // RunModal returns, -1 included.
  const std::size_t record =
      wm::OpenDialogRecord(instance, templateId, owner, tmpl.title, std::move(controlIds));
  bool shown = false;
  const INT_PTR result =
      wm::RunModal(desc, std::move(state), owner, tmpl.title.c_str(), initParam, &shown);
  wm::CloseDialogRecord(record, result);
  return result;
}

// EndDialog only marks the dialog as ended and keeps the result. The modal loop notices this
// through its stop check and destroys the window afterwards.
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
  auto w = Find(dialog);
  if (!w || !w->dialog) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  w->dialog->ended = true;
  w->dialog->result = result;
  return TRUE;
}
