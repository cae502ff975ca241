// The message box: its buttons and icon from the style bits, its layout, and
// its run through the modal dialog logic.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/core/window_manager_internal.h"

namespace {

namespace wm = platform::wm;
using platform::DialogControl;
using IconKind = platform::DialogWindowDesc::IconKind;

// Control ids of the box's icon and text, as the platform numbers them: the
// icon has its own id, the text is a static control that no one addresses.
constexpr int kMessageBoxIconId = 20;
constexpr int kUnaddressedStaticId = 0xFFFF;
constexpr int kIconSizePx = 32;

struct Button {
  int id;
  const char* text;
};

// The buttons of each MB_TYPEMASK value, left to right; any other value
// shows OK alone.
struct ButtonRow {
  UINT type;
  std::vector<Button> buttons;
};

const std::vector<Button>& ButtonsFor(UINT type) {
  static const ButtonRow kRows[] = {
      {MB_OK, {{IDOK, "OK"}}},
      {MB_OKCANCEL, {{IDOK, "OK"}, {IDCANCEL, "Cancel"}}},
      {MB_ABORTRETRYIGNORE, {{IDABORT, "Abort"}, {IDRETRY, "Retry"}, {IDIGNORE, "Ignore"}}},
      {MB_YESNOCANCEL, {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}}},
      {MB_YESNO, {{IDYES, "Yes"}, {IDNO, "No"}}},
      {MB_RETRYCANCEL, {{IDRETRY, "Retry"}, {IDCANCEL, "Cancel"}}},
  };
  for (const ButtonRow& row : kRows)
    if (row.type == (type & MB_TYPEMASK)) return row.buttons;
  return kRows[0].buttons;
}

IconKind IconFor(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
      return IconKind::Error;
    case MB_ICONQUESTION:
      return IconKind::Question;
    case MB_ICONWARNING:
      return IconKind::Warning;
    case MB_ICONINFORMATION:
      return IconKind::Information;
    default:
      return IconKind::None;
  }
}

// Lays the box out: icon and text side by side, the buttons centred below,
// all measured in the dialog font's base units. Fills `desc` and the
// controls the dialog logic knows.
void LayOutMessageBox(const std::string& body, const std::vector<Button>& buttons,
                      std::size_t defaultIndex, platform::DialogWindowDesc* desc,
                      wm::ModalDialogState* state) {
  const SIZE base = wm::DialogBaseUnits();
  int lines = 1, longest = 0, current = 0;
  for (char c : body) {
    if (c == '\n') {
      ++lines;
      current = 0;
    } else {
      longest = std::max(longest, ++current);
    }
  }
  const int margin = base.cx * 2;
  const int iconSize = desc->icon == IconKind::None ? 0 : kIconSizePx;
  const int textLeft = margin + (iconSize ? iconSize + margin : 0);
  const int textWidth = longest * base.cx;
  const int textHeight = lines * base.cy;
  const int buttonWidth = wm::DialogUnitsToPixels(50, base.cx, 4);
  const int buttonHeight = wm::DialogUnitsToPixels(14, base.cy, 8);
  const int gap = base.cx;
  const int buttonsWidth =
      static_cast<int>(buttons.size()) * buttonWidth + static_cast<int>(buttons.size() - 1) * gap;
  const int width = std::max(textLeft + textWidth + margin, buttonsWidth + 2 * margin);
  const int top = margin + std::max(iconSize, textHeight) + margin;
  desc->clientSize = SIZE{width, top + buttonHeight + margin};
  if (iconSize) {
    desc->controls.push_back(
        DialogControl{DialogControl::Kind::Icon, kMessageBoxIconId,
                      RECT{margin, margin, margin + iconSize, margin + iconSize}, ""});
  }
  desc->controls.push_back(
      DialogControl{DialogControl::Kind::Text, kUnaddressedStaticId,
                    RECT{textLeft, margin, textLeft + textWidth, margin + textHeight}, body});
  int left = (width - buttonsWidth) / 2;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const auto kind = i == defaultIndex ? DialogControl::Kind::DefaultPushButton
                                        : DialogControl::Kind::PushButton;
    desc->controls.push_back(DialogControl{kind, buttons[i].id,
                                           RECT{left, top, left + buttonWidth, top + buttonHeight},
                                           buttons[i].text});
    state->controls.push_back(wm::DialogControlState{buttons[i].id, kind, true});
    left += buttonWidth + gap;
  }
}

}  // namespace

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  const std::string body = text ? text : "";
  const std::string title = caption ? caption : "Error";
  const std::size_t record = wm::OpenMessageBoxRecord(owner, body, title, type);
  if (owner && !IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    wm::CloseMessageBoxRecord(record, 0);
    return 0;
  }

  const std::vector<Button>& buttons = ButtonsFor(type);
  const std::size_t defaultIndex =
      std::min<std::size_t>((type & MB_DEFMASK) >> 8, buttons.size() - 1);
  platform::DialogWindowDesc desc;
  desc.owner = platform::ToNative(owner);
  desc.title = title;
  desc.isMessageBox = true;
  desc.icon = IconFor(type);
  auto state = std::make_unique<wm::ModalDialogState>();
  state->isMessageBox = true;
  state->messageBoxType = type;
  LayOutMessageBox(body, buttons, defaultIndex, &desc, state.get());
  state->focus = static_cast<int>(defaultIndex);  // the default button starts with the focus

  bool shown = false;
  const INT_PTR result = wm::RunModal(desc, std::move(state), owner, title.c_str(), 0, &shown);
  const int answer = shown ? static_cast<int>(result) : 0;
  wm::CloseMessageBoxRecord(record, answer);
  return answer;
}
