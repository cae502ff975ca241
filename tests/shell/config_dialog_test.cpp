// The configure mode and the program's resources.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/dialog_template.h"
#include "platform/resources.h"
#include "tests/shell/scenario.h"

namespace shelltest {
namespace {

using platform::testing::DialogAnswer;
using platform::testing::ForeignWindowSpec;

// The number of the owner window scripted below, which is also the number in the "/c:1234" command
// line.
constexpr std::uint32_t kOwner = 1234;

// exitCode is expected both as the dialog's result and as the program's exit code.
struct ConfigCase {
  const char* name;
  std::function<void(HeadlessDesktop&)> answer;
  INT exitCode;
};

// Enter and OK end with 1, Cancel, Escape and the close box with 0, and a dialog that cannot be
// shown with -1.
const ConfigCase kConfigCases[] = {
    {"Enter", [](HeadlessDesktop& d) { d.AnswerNextDialog(DialogAnswer::PressEnter(20)); }, 1},
    {"OkButton", [](HeadlessDesktop& d) { d.AnswerNextDialog(DialogAnswer::Press(IDOK, 20)); }, 1},
    {"CancelButton",
     [](HeadlessDesktop& d) { d.AnswerNextDialog(DialogAnswer::Press(IDCANCEL, 20)); }, 0},
    {"Escape", [](HeadlessDesktop& d) { d.AnswerNextDialog(DialogAnswer::PressEscape(20)); }, 0},
    {"CloseBox", [](HeadlessDesktop& d) { d.AnswerNextDialog(DialogAnswer::ClickCloseBox(20)); },
     0},
    {"CannotBeShown", [](HeadlessDesktop& d) { d.AnswerNextDialog(DialogAnswer::Fail()); }, -1},
    {"OtherCommandsIgnored",
     [](HeadlessDesktop& d) {
       // Wait leaves the dialog open so that the commands delivered below decide it.
       d.AnswerNextDialog(DialogAnswer::Wait());
       // Command 3 is neither IDOK nor IDCANCEL, so the dialog stays open.
       d.Deliver(10, nullptr, WM_COMMAND, 3, 0);
       // The notification code in the high word is not looked at.
       d.Deliver(20, nullptr, WM_COMMAND, MAKEWPARAM(IDCANCEL, 1), 0);
     },
     0},
};

class Configuration : public testing::TestWithParam<ConfigCase> {};

TEST_P(Configuration, ShowsDialog101AndStoresNothing) {
  const ConfigCase& c = GetParam();
  static std::string workDir;
  Scenario s;
  s.script = [&](HeadlessDesktop& d) {
    // The owner exists on the desktop before the program starts, so the dialog can be given it as
    // owner.
    d.AddForeignWindow(ForeignWindowSpec{kOwner, nullptr, {0, 0, 400, 300}, "Panel", "Display"});
    c.answer(d);
    // Whatever the program might write would land here.
    char pattern[] = "/tmp/kaleth-config-XXXXXX";
    // mkdtemp replaces the XXXXXX in place with a unique suffix and creates the directory.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    workDir = pattern;
    // Changing into it makes any relative file the program writes land in the new directory.
    ASSERT_EQ(chdir(pattern), 0);
  };
  // The configure command line carries the owner's number after "/c:".
  s.run = [] { return RunTail("/c:1234"); };
  s.check = [&](HeadlessDesktop& d) {
    // Exactly one dialog, from template 101, owned by the scripted window.
    ASSERT_EQ(d.Dialogs().size(), 1u);
    const platform::DialogRecord& dialog = d.Dialogs()[0];
    EXPECT_EQ(dialog.instance, platform::ProgramInstance());
    EXPECT_EQ(dialog.templateId, 101);
    EXPECT_EQ(dialog.owner, AsHwnd(kOwner));
    EXPECT_EQ(dialog.result, c.exitCode);
    // A dialog that could not be shown has no title or controls to check.
    if (c.exitCode != -1) {
      EXPECT_EQ(dialog.title, "Kaleth");
      EXPECT_EQ(dialog.controlIds, (std::vector<int>{IDOK, IDCANCEL}));
    }
    // This mode creates no window.
    EXPECT_EQ(Effect().creates, 0);

    DIR* dir = opendir(workDir.c_str());
    ASSERT_NE(dir, nullptr);
    std::vector<std::string> written;
    // readdir also lists "." and "..", which are skipped so that only written files remain.
    while (const dirent* entry = readdir(dir))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        written.push_back(entry->d_name);
    closedir(dir);
    EXPECT_TRUE(written.empty()) << written.front();
    // rmdir removes the directory only when it is empty, which the check above expects.
    rmdir(workDir.c_str());
  };
  // The program's exit code must equal the dialog's result, -1 included.
  ExpectExitCode(RunScenario(s), c.exitCode);
}

INSTANTIATE_TEST_SUITE_P(Answers, Configuration, testing::ValuesIn(kConfigCases), ByName());

// Searches the program's resource table in order and returns the first item of that type and id;
// size is set only on a match, and null means there is no such item.
const void* FindResource(platform::ResourceType type, WORD id, std::size_t* size) {
  const platform::ResourceTable& table = platform::ProgramResources();
  for (std::size_t i = 0; i < table.count; ++i) {
    const platform::ResourceItem& item = table.items[i];
    if (item.type == type && item.id == id) {
      *size = item.size;
      return item.data;
    }
  }
  return nullptr;
}

TEST(Resources, Dialog101IsTheTemplateByteForByte) {
  // The platform's binary layout, little-endian, text in 16 bits.
  // clang-format off
  const std::vector<BYTE> expected = {
      0xC0, 0x00, 0xC8, 0x80,  // DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU
      0x00, 0x00, 0x00, 0x00,  // no extended style
      0x02, 0x00,              // two controls
      0x00, 0x00, 0x00, 0x00,  // at (0, 0)
      0xBA, 0x00, 0x5F, 0x00,  // 186 x 95
      0x00, 0x00,              // no menu
      0x00, 0x00,              // the system's dialog class
      'K', 0, 'a', 0, 'l', 0, 'e', 0, 't', 0, 'h', 0, 0, 0,
      0x08, 0x00,              // 8 points
      'M', 0, 'S', 0, ' ', 0, 'S', 0, 'a', 0, 'n', 0, 's', 0, ' ', 0, 'S', 0, 'e', 0, 'r', 0,
      'i', 0, 'f', 0, 0, 0,
      0x00, 0x00,              // to a 4-byte boundary

      0x01, 0x00, 0x01, 0x50,  // WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON
      0x00, 0x00, 0x00, 0x00,  // no extended style
      0x81, 0x00, 0x07, 0x00,  // at (129, 7)
      0x32, 0x00, 0x0E, 0x00,  // 50 x 14
      0x01, 0x00,              // IDOK
      0xFF, 0xFF, 0x80, 0x00,  // the button class
      'O', 0, 'K', 0, 0, 0,
      0x00, 0x00,              // no creation data
      0x00, 0x00,              // to a 4-byte boundary

      0x00, 0x00, 0x01, 0x50,  // WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON
      0x00, 0x00, 0x00, 0x00,  // no extended style
      0x81, 0x00, 0x18, 0x00,  // at (129, 24)
      0x32, 0x00, 0x0E, 0x00,  // 50 x 14
      0x02, 0x00,              // IDCANCEL
      0xFF, 0xFF, 0x80, 0x00,  // the button class
      'C', 0, 'a', 0, 'n', 0, 'c', 0, 'e', 0, 'l', 0, 0, 0,
      0x00, 0x00,              // no creation data
  };
  // clang-format on
  std::size_t size = 0;
  const auto* data =
      static_cast<const BYTE*>(FindResource(platform::ResourceType::Dialog, 101, &size));
  ASSERT_NE(data, nullptr);
  // The resource must equal the expected bytes, with size counting every one of them.
  EXPECT_EQ(std::vector<BYTE>(data, data + size), expected);

  // And the platform reads it as meant.
  platform::DialogTemplate parsed;
  // The parser reads the same bytes back into title, font and controls.
  ASSERT_TRUE(platform::ParseDialogTemplate(data, size, &parsed));
  EXPECT_EQ(parsed.title, "Kaleth");
  EXPECT_EQ(parsed.fontName, "MS Sans Serif");
  ASSERT_EQ(parsed.items.size(), 2u);
  EXPECT_EQ(parsed.items[1].id, IDCANCEL);
  EXPECT_EQ(parsed.items[1].text, "Cancel");
  // The class atom is read from the word after the 0xFFFF marker, here the button class.
  EXPECT_EQ(parsed.items[1].classAtom, 0x80);
}

TEST(Resources, String1IsTheDescriptionAndEverythingIsEnglish) {
  std::size_t size = 0;
  const auto* text =
      static_cast<const char*>(FindResource(platform::ResourceType::String, 1, &size));
  ASSERT_NE(text, nullptr);
  // size counts no terminator, since the string built from it must equal the text exactly.
  EXPECT_EQ(std::string(text, size), "Kaleth by Tamsel");

  const platform::ResourceTable& table = platform::ProgramResources();
  for (std::size_t i = 0; i < table.count; ++i) {
    // Every item is tagged with language 1033, what the test name calls English, and none is
    // empty.
    EXPECT_EQ(table.items[i].language, 1033) << "item " << i;
    EXPECT_NE(table.items[i].data, nullptr) << "item " << i;
    EXPECT_GT(table.items[i].size, 0u) << "item " << i;
  }
}

WORD ReadWord(const BYTE* p) {
  // Little-endian: p[0] is the low byte, so the bytes 0x0E 0x00 read as 14.
  return static_cast<WORD>(p[0] | (p[1] << 8));
}

TEST(Resources, IconGroup100ListsItsThreeImagesWhenThereIsAnIcon) {
  std::size_t size = 0;
  const auto* group =
      static_cast<const BYTE*>(FindResource(platform::ResourceType::GroupIcon, 100, &size));
  // Without group 100 the program has no icon, and LoadIconA must then return null.
  if (!group) {
    // No icon made yet: the window class simply has none.
    HeadlessDesktop desktop;
    // The desktop is given the program's resources so that LoadIconA searches them.
    desktop.SetProgramResources(platform::ProgramResources());
    EXPECT_EQ(LoadIconA(platform::ProgramInstance(), MAKEINTRESOURCEA(100)), nullptr);
    return;
  }
  // A 6-byte header of three words, then one 14-byte entry per image: 6 + 42 = 48.
  ASSERT_EQ(size, 6u + 3 * 14);
  EXPECT_EQ(ReadWord(group + 0), 0);  // reserved
  EXPECT_EQ(ReadWord(group + 2), 1);  // icons
  ASSERT_EQ(ReadWord(group + 4), 3);
  struct Row {
    BYTE width, height, colours;
    WORD bits, id;
  };
  // Each row gives the expected width, height, colour count, bits per pixel and image id of one
  // entry.
  const Row rows[] = {{32, 32, 16, 4, 1}, {64, 64, 0, 8, 2}, {48, 48, 0, 8, 3}};
  for (int i = 0; i < 3; ++i) {
    // Entry i starts at 6 + 14 × i, so the third starts at 34.
    const BYTE* row = group + 6 + 14 * i;
    EXPECT_EQ(row[0], rows[i].width) << "row " << i;
    EXPECT_EQ(row[1], rows[i].height) << "row " << i;
    EXPECT_EQ(row[2], rows[i].colours) << "row " << i;
    // Within an entry: width at 0, height at 1, colour count at 2, bits per pixel at 6, image size
    // at 8 and image id at 12.
    EXPECT_EQ(ReadWord(row + 6), rows[i].bits) << "row " << i;
    const WORD id = ReadWord(row + 12);
    EXPECT_EQ(id, rows[i].id) << "row " << i;
    std::size_t imageSize = 0;
    // Each listed id must exist as an icon resource.
    EXPECT_NE(FindResource(platform::ResourceType::Icon, id, &imageSize), nullptr);
    // The image size is two little-endian words, low at 8 and high at 10, and must equal the icon
    // resource's size.
    const DWORD bytes =
        static_cast<DWORD>(ReadWord(row + 8)) | (static_cast<DWORD>(ReadWord(row + 10)) << 16);
    EXPECT_EQ(imageSize, bytes) << "row " << i;
  }
}

}  // namespace
}  // namespace shelltest
