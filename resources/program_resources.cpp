// The program's resource table: what the system's screen-saver settings and
// the program itself find in the module. All in English (United States).
#include <vector>

#include "platform/resources.h"
#include "platform/win32.h"
#include "resources/dialog_template.h"
#include "resources/icon_data.h"
#include "shell/saver_shell.h"

namespace {

constexpr WORD kEnglishUS = 1033;
constexpr WORD kDescriptionId = 1;
constexpr WORD kButtonClass = 0x0080;

// The saver's description: the system's settings list the saver under it.
constexpr char kDescription[] = "Kaleth by Tamsel";

// The configuration dialog: the saver has no settings, so OK and Cancel are
// all there is.
constexpr resources::DialogItemDesc kConfigDialogItems[] = {
    {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 129, 7, 50, 14, IDOK, kButtonClass,
     "OK"},
    {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 129, 24, 50, 14, IDCANCEL, kButtonClass,
     "Cancel"},
};
constexpr resources::DialogDesc kConfigDialog = {
    .style = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
    .x = 0,
    .y = 0,
    .cx = 186,
    .cy = 95,
    .caption = "Kaleth",
    .pointSize = 8,
    .fontName = "MS Sans Serif",
    .items = kConfigDialogItems,
    .itemCount = 2,
};
static_assert(kConfigDialog.style == 0x80C800C0u);

constexpr auto kConfigDialogBytes =
    resources::MakeDialogTemplate<resources::DialogTemplateSize(kConfigDialog)>(kConfigDialog);

std::vector<platform::ResourceItem> BuildItems() {
  using platform::ResourceType;
  std::vector<platform::ResourceItem> items;
  const resources::IconData& icon = resources::ProgramIcon();
  items.push_back({ResourceType::GroupIcon, kIconGroupId, icon.group, icon.groupSize, kEnglishUS});
  for (std::size_t i = 0; i < icon.imageCount; ++i) {
    const resources::IconResourceImage& image = icon.images[i];
    items.push_back({ResourceType::Icon, image.id, image.data, image.size, kEnglishUS});
  }
  items.push_back({ResourceType::Dialog, kConfigDialogId, kConfigDialogBytes.data(),
                   kConfigDialogBytes.size(), kEnglishUS});
  items.push_back(
      {ResourceType::String, kDescriptionId, kDescription, sizeof kDescription - 1, kEnglishUS});
  return items;
}

}  // namespace

namespace platform {

const ResourceTable& ProgramResources() {
  static const std::vector<ResourceItem> items = BuildItems();
  static const ResourceTable table{items.data(), items.size()};
  return table;
}

}  // namespace platform
