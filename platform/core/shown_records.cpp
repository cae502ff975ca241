// What the program showed, kept for the test desktop to read back: message
// boxes, dialogs and the cursor state.
#include "base/check.h"
#include "platform/core/internal.h"
#include "platform/core/window_manager_internal.h"

namespace platform {
namespace wm {

std::size_t OpenDialogRecord(HINSTANCE instance, WORD templateId, HWND owner,
                             const std::string& title, std::vector<int> controlIds) {
  DialogRecord record;
  record.instance = instance;
  record.templateId = templateId;
  record.owner = owner;
  record.title = title;
  record.controlIds = std::move(controlIds);
  record.shownAt = NowMs();
  Wm().dialogs.push_back(std::move(record));
  return Wm().dialogs.size() - 1;
}

void CloseDialogRecord(std::size_t index, INT_PTR result) {
  // A reset of the platform while a dialog is up would leave the index
  // pointing past the records.
  KALETH_CHECK(index < Wm().dialogs.size(), "the dialog's record outlives the dialog");
  Wm().dialogs[index].result = result;
  Wm().dialogs[index].closedAt = NowMs();
}

std::size_t OpenMessageBoxRecord(HWND owner, const std::string& text, const std::string& caption,
                                 UINT type) {
  MessageBoxRecord record;
  record.owner = owner;
  record.text = text;
  record.caption = caption;
  record.type = type;
  record.shownAt = NowMs();
  Wm().messageBoxes.push_back(std::move(record));
  return Wm().messageBoxes.size() - 1;
}

void CloseMessageBoxRecord(std::size_t index, int result) {
  KALETH_CHECK(index < Wm().messageBoxes.size(), "the message box's record outlives the box");
  Wm().messageBoxes[index].result = result;
  Wm().messageBoxes[index].closedAt = NowMs();
}

}  // namespace wm

bool CursorHidden() {
  return wm::Wm().cursorHidden;
}
const std::vector<MessageBoxRecord>& MessageBoxRecords() {
  return wm::Wm().messageBoxes;
}
const std::vector<DialogRecord>& DialogRecords() {
  return wm::Wm().dialogs;
}

}  // namespace platform
