// The small system tables: registry, modules, version, the saver-running
// parameter, the clock, resources and the command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/entry.h"
#include "platform/resources.h"
#include "platform/testing/headless_desktop.h"
#include "platform/win32.h"

namespace {

using platform::testing::HeadlessDesktop;

// Values are seeded under this exact spelling while the key is opened under another, which checks
// case-blind key names.
constexpr const char* kDesktopKey = "Control Panel\\Desktop";

// Each test gets a fresh HeadlessDesktop, so registry, modules and clock seeded in one test do not
// reach the next.
class PlatformSystem : public ::testing::Test {
 protected:
  HeadlessDesktop desktop;
};

TEST_F(PlatformSystem, RegistryValuesAreReadAsThePlatformReadsThem) {
  desktop.SetRegistryDword(HKEY_CURRENT_USER, kDesktopKey, "ScreenSaveUsePassword", 1);
  desktop.SetRegistryValue(HKEY_CURRENT_USER, kDesktopKey, "Short", REG_BINARY, {0x2A, 0x01});
  desktop.SetRegistryString(HKEY_CURRENT_USER, kDesktopKey, "Text", "abcdef");

  HKEY key = nullptr;
  // Opening "control panel\\DESKTOP" succeeds although the key was written as "Control
  // Panel\\Desktop".
  ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "control panel\\DESKTOP", &key), ERROR_SUCCESS);
  struct Case {
    const char* name;
    DWORD bufferSize;
    LONG result;
    DWORD sizeAfter;
    DWORD typeAfter;
    DWORD valueAfter;  // the 32-bit cell, pre-filled with 0xCCCCCCCC
  };
  // "Short" holds two bytes, so only the low half of the 4-byte cell changes and size drops to 2;
  // "abcdef" needs 7 bytes with its terminator, so the call fails with the needed size and leaves
  // type and value alone; a missing value leaves size at 4.
  const Case cases[] = {
      {"ScreenSaveUsePassword", 4, ERROR_SUCCESS, 4, REG_DWORD, 1},
      {"screensaveusepassword", 4, ERROR_SUCCESS, 4, REG_DWORD, 1},
      {"Short", 4, ERROR_SUCCESS, 2, REG_BINARY, 0xCCCC012A},  // fills only the low bytes
      {"Text", 4, ERROR_MORE_DATA, 7, 0xEEEE, 0xCCCCCCCC},     // too long: nothing written
      {"Missing", 4, ERROR_FILE_NOT_FOUND, 4, 0xEEEE, 0xCCCCCCCC},
  };
  for (const Case& c : cases) {
    DWORD value = 0xCCCCCCCC;
    DWORD size = c.bufferSize;
    DWORD type = 0xEEEE;
    EXPECT_EQ(RegQueryValueExA(key, c.name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              c.result)
        << c.name;
    EXPECT_EQ(size, c.sizeAfter) << c.name;
    EXPECT_EQ(type, c.typeAfter) << c.name;
    EXPECT_EQ(value, c.valueAfter) << c.name;
  }
  // Asking for the size only.
  DWORD size = 0;
  // With no data buffer, the call succeeds and only reports the size the value needs.
  EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 7u);
  DWORD reserved = 0, value = 0;
  size = 4;
  // A non-null reserved pointer is rejected before any lookup.
  EXPECT_EQ(
      RegQueryValueExA(key, "Short", &reserved, nullptr, reinterpret_cast<BYTE*>(&value), &size),
      ERROR_INVALID_PARAMETER);
  // A data buffer without a size pointer is rejected.
  EXPECT_EQ(
      RegQueryValueExA(key, "Short", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), nullptr),
      ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // After the first close the handle is dead: closing again and querying through it both fail.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  size = 4;
  EXPECT_EQ(RegQueryValueExA(key, "ScreenSaveUsePassword", nullptr, nullptr,
                             reinterpret_cast<BYTE*>(&value), &size),
            ERROR_INVALID_HANDLE);

  // Seeded with a dummy value so the check below can see that a failed open leaves the output
  // untouched.
  HKEY missing = reinterpret_cast<HKEY>(0x1);
  EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Control Panel\\Nowhere", &missing),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing, reinterpret_cast<HKEY>(0x1));
  // The same path under another root is not found, so each root keeps its own keys.
  EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, kDesktopKey, &missing), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, kDesktopKey, nullptr), ERROR_INVALID_PARAMETER);
  // A handle that is neither a root nor an opened key is rejected.
  EXPECT_EQ(RegOpenKeyA(reinterpret_cast<HKEY>(0x4321), kDesktopKey, &missing),
            ERROR_INVALID_HANDLE);
  // A key above a value exists too.
  HKEY panel = nullptr;
  // Only values under "Control Panel\\Desktop" were seeded, yet the key above it opens too.
  EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Control Panel", &panel), ERROR_SUCCESS);
  RegCloseKey(panel);
}

// Returns a number no other call produces, so a call through the export table can be told apart.
INT_PTR FakeVerify() {
  return 77;
}

TEST_F(PlatformSystem, ModulesAreFoundByNameAndCountTheirLoads) {
  desktop.AddModule("PASSWORD.CPL",
                    {{"VerifyScreenSavePwd", reinterpret_cast<FARPROC>(&FakeVerify)}});
  desktop.AddModule("IMM32.DLL", {}, /*loaded=*/true);

  // These lookups show names matched without regard to case, a missing extension or a directory
  // prefix.
  EXPECT_EQ(GetModuleHandleA("PASSWORD.CPL"), nullptr);  // provided, not loaded
  EXPECT_NE(GetModuleHandleA("imm32"), nullptr);         // already in the process
  EXPECT_EQ(GetModuleHandleA(nullptr), platform::ProgramInstance());

  const HMODULE provider = LoadLibraryA("password.cpl");
  ASSERT_NE(provider, nullptr);
  EXPECT_EQ(GetModuleHandleA("C:\\WINDOWS\\SYSTEM\\PASSWORD.CPL"), provider);
  const FARPROC verify = GetProcAddress(provider, "VerifyScreenSavePwd");
  ASSERT_NE(verify, nullptr);
  EXPECT_EQ(verify(), 77);
  EXPECT_EQ(GetProcAddress(provider, "verifyscreensavepwd"), nullptr);  // export names keep case
  EXPECT_EQ(GetProcAddress(provider, nullptr), nullptr);
  EXPECT_EQ(LoadLibraryA("MPR.DLL"), nullptr);
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
  // One successful load counts once; failed loads of unprovided modules add nothing.
  EXPECT_EQ(desktop.ModuleLoadCount("PASSWORD.CPL"), 1);

  // With a count of one, this free unloads the module, after which its exports and a second free
  // both fail.
  EXPECT_TRUE(FreeLibrary(provider));
  EXPECT_FALSE(desktop.ModuleLoaded("PASSWORD.CPL"));
  EXPECT_EQ(GetProcAddress(provider, "VerifyScreenSavePwd"), nullptr);  // unloaded
  EXPECT_FALSE(FreeLibrary(provider));
  EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST_F(PlatformSystem, VersionReportsTheFamilyTheDesktopAsksFor) {
  struct Case {
    bool win9x;
    DWORD platformId;
  };
  for (const Case& c :
       {Case{false, VER_PLATFORM_WIN32_NT}, Case{true, VER_PLATFORM_WIN32_WINDOWS}}) {
    desktop.SetWin9xFamily(c.win9x);
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, c.platformId);
  }
  // The struct is filled with 0xAB so the check below can see that a wrong size writes nothing.
  OSVERSIONINFOA wrong;
  std::memset(&wrong, 0xAB, sizeof wrong);
  wrong.dwOSVersionInfoSize = 100;
  EXPECT_FALSE(GetVersionExA(&wrong));
  EXPECT_EQ(wrong.dwPlatformId, 0xABABABABu);
  EXPECT_FALSE(GetVersionExA(nullptr));
}

TEST_F(PlatformSystem, SaverRunningParameterReportsThePreviousState) {
  // Seeded with 55 so that a written FALSE can be told from an untouched value.
  BOOL previous = 55;
  EXPECT_TRUE(SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 1, &previous, 0));
  EXPECT_EQ(previous, FALSE);
  EXPECT_TRUE(desktop.SaverRunning());
  EXPECT_TRUE(SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 0, &previous, 0));
  EXPECT_EQ(previous, TRUE);
  EXPECT_TRUE(SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 0, nullptr, 0));
  EXPECT_FALSE(desktop.SaverRunning());
  // All three calls are counted, including the last one, which leaves the state off as it was.
  EXPECT_EQ(desktop.SaverRunningChanges(), 3);
  EXPECT_FALSE(SystemParametersInfoA(0x9999, 0, nullptr, 0));
}

TEST_F(PlatformSystem, TickCountFollowsTheVirtualClockAndWraps) {
  // The clock starts 16 ms before the 32-bit wrap; Sleep adds 0x20, giving 0x1_00000010, of which
  // the tick count keeps 0x10.
  desktop.SetTime(0xFFFFFFF0ull);
  const DWORD before = GetTickCount();
  Sleep(0x20);
  const DWORD after = GetTickCount();
  EXPECT_EQ(before, 0xFFFFFFF0u);
  EXPECT_EQ(after, 0x10u);
  // Unsigned subtraction 0x10 - 0xFFFFFFF0 wraps to 0x20.
  EXPECT_EQ(after - before, 0x20u);  // differences survive the wrap
}

TEST_F(PlatformSystem, CharNextStepsOneByteAndStopsAtTheEnd) {
  // The second character is one byte, so each step moves one byte, and at the terminator the
  // pointer stays put.
  const char text[] = "a\xE9";
  EXPECT_EQ(CharNextA(text), text + 1);
  EXPECT_EQ(CharNextA(text + 1), text + 2);
  EXPECT_EQ(CharNextA(text + 2), text + 2);
  EXPECT_EQ(CharNextA(nullptr), nullptr);
}

TEST_F(PlatformSystem, IconsAndStockObjectsComeFromTheModulesTable) {
  static const BYTE group[] = {0, 0, 1, 0, 0};
  // The program table holds one group icon, id 100, so id 101 finds nothing.
  static const platform::ResourceItem items[] = {
      {platform::ResourceType::GroupIcon, 100, group, sizeof group, 1033}};
  static const platform::ResourceTable table{items, 1};
  desktop.SetProgramResources(table);
  EXPECT_NE(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(100)), nullptr);
  EXPECT_EQ(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(101)), nullptr);
  // A null instance with a system icon name does not use the program table.
  EXPECT_NE(LoadIconA(nullptr, IDI_APPLICATION), nullptr);
  EXPECT_NE(GetStockObject(BLACK_BRUSH), nullptr);
  EXPECT_EQ(GetStockObject(99), nullptr);
  std::size_t size = 0;
  // The same pointer comes back, so the data is handed out in place and the size is that of the
  // array.
  EXPECT_EQ(platform::FindResourceData(GetModuleHandleA(nullptr), platform::ResourceType::GroupIcon,
                                       100, &size),
            group);
  EXPECT_EQ(size, sizeof group);
}

TEST(PlatformCommandLine, IsRebuiltAsThePlatformHandsItOver) {
  struct Case {
    std::vector<const char*> argv;
    const char* line;
  };
  // Only an argument holding a space in the first slot is quoted; later arguments are joined with
  // single spaces as they are, so an empty one leaves a trailing space, and no arguments at all
  // give an empty line.
  const Case cases[] = {
      {{"kaleth"}, "kaleth"},
      {{"kaleth", "/s"}, "kaleth /s"},
      {{"/opt/my savers/kaleth", "/s"}, "\"/opt/my savers/kaleth\" /s"},
      {{"kaleth", "/p", "1234"}, "kaleth /p 1234"},
      {{"kaleth", "two words"}, "kaleth two words"},  // arguments are joined, never quoted
      {{"kaleth", ""}, "kaleth "},
      {{}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::BuildCommandLine(static_cast<int>(c.argv.size()), c.argv.data()), c.line);
  }
  // A null argv gives an empty line even when argc says one.
  EXPECT_EQ(platform::BuildCommandLine(1, nullptr), "");
}

// The program's entry for this test program: it reports what it was given.
std::string entryLine;
HINSTANCE entryInstance;

}  // namespace

// The entry PlatformMain runs: it keeps the line and instance it was given and returns 42, which
// PlatformMain must hand back.
int SaverEntry(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  entryLine = commandLine;
  entryInstance = instance;
  return 42;
}

// This program has no resources of its own; the icon test installs its table through the desktop.
const platform::ResourceTable& platform::ProgramResources() {
  static const platform::ResourceTable none{nullptr, 0};
  return none;
}

namespace {

TEST(PlatformCommandLine, PlatformMainHandsTheLineToTheEntryAndReturnsItsCode) {
  HeadlessDesktop desktop;
  // A program path with spaces, so the line handed over must quote it.
  char program[] = "/usr/games/screen savers/kaleth";
  char mode[] = "/c:77";
  char* argv[] = {program, mode, nullptr};
  // argc counts two, leaving out the null that ends argv.
  EXPECT_EQ(platform::PlatformMain(2, argv), 42);
  EXPECT_EQ(entryLine, "\"/usr/games/screen savers/kaleth\" /c:77");
  // GetCommandLineA reports the same rebuilt line that the entry received.
  EXPECT_STREQ(GetCommandLineA(), entryLine.c_str());
  EXPECT_EQ(entryInstance, GetModuleHandleA(nullptr));
}

}  // namespace
