// Running the shell's modes on the test desktop, each in a child process.
//
// The shell's records and the platform's tables are process-wide, as on the
// platform, so every scenario forks (through tests/support's child-process
// harness): the child builds a fresh test desktop, scripts it, runs the
// shell's code (DispatchMode, or SaverEntry, which ends the process itself),
// then runs the scenario's checks and reports to the parent. Failed checks in
// the child are printed there and counted; the parent turns them, the exit
// code and a child that never finished into failures of the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/testing/headless_desktop.h"
#include "platform/win32.h"
#include "shell/saver_shell.h"
#include "tests/support/child_process.h"

namespace shelltest {

using platform::testing::HeadlessDesktop;

struct Scenario {
  std::function<void(HeadlessDesktop&)> script;  // before the run
  std::function<INT()> run;                      // the shell's code
  std::function<void(HeadlessDesktop&)> check;   // after the run (also after ExitProcess)
  int screenWidth = 1024;
  int screenHeight = 768;
};

// Runs the scenario in a child process (tests/support/child_process.h). The
// report is the run's result when it returned, empty when it ended the
// process.
test_support::ChildOutcome RunScenario(const Scenario& scenario);

// Checks that the child finished without failed checks and that the run
// ended with `exitCode` (compared in full when the run returned, else as the
// low 8 bits that a process's exit status keeps).
void ExpectExitCode(const test_support::ChildOutcome& outcome, INT exitCode);

// DispatchMode for the program's own instance.
INT RunTail(const char* tail);
// SaverEntry with the given command line; never returns.
INT RunCommandLine(const char* commandLine);

// What the stand-in effect saw. It behaves as the effect's window procedure
// does towards the shell: starts timer 1 (16 ms) on WM_CREATE, kills it on
// WM_DESTROY, takes WM_SIZE, WM_ERASEBKGND and its ticks, and gives every
// other message to DismissFilterProc.
struct StandInEffect {
  int creates = 0;
  HWND window = nullptr;
  DWORD exStyle = 0, style = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
  HWND parent = nullptr;
  std::string title, className;

  std::vector<std::uint64_t> tickTimes;
  bool cursorHiddenAtFirstTick = false;
  bool pointerHiddenAtFirstTick = false;
  bool saverRunningAtFirstTick = false;
  HWND foregroundAtFirstTick = nullptr;

  bool destroyed = false;
  std::uint64_t destroyedAt = 0;
  DWORD closingAtDestroy = 0;
  std::vector<UINT> messages;  // every message that reached it, ticks aside

  // Hooks for scenarios: on every tick (with its number, from 1) and at
  // WM_DESTROY.
  std::function<void(HWND, int)> onTick;
  std::function<void(HWND)> onDestroy;

  bool Saw(UINT message) const;
  int TicksBetween(std::uint64_t from, std::uint64_t to) const;
};
StandInEffect& Effect();

// The system's libraries, faked. Their exports record their calls.
struct FakeLibraries {
  // "PASSWORD.CPL": VerifyScreenSavePwd shows a message box over the saver
  // (so the desktop's dialog answers decide it and the clock moves while it
  // is up) and accepts on OK.
  std::vector<std::uint64_t> verifyCalls;
  std::vector<bool> saverRunningDuringVerify;
  std::vector<BOOL> checkingDuringVerify;
  std::function<void(HWND)> duringVerify;  // runs before the box appears

  // "MPR.DLL": PwdChangePasswordA.
  int changeCalls = 0;
  std::string changeProvider;
  HWND changeOwner = nullptr;
  DWORD changeArg3 = 0xDEAD, changeArg4 = 0xDEAD;

  // "IMM32.DLL": ImmAssociateContext.
  std::vector<std::pair<HWND, HIMC>> associateCalls;
};
FakeLibraries& Fakes();

// The input context the fake input-method library hands back.
inline HIMC const kWindowImeContext = reinterpret_cast<HIMC>(std::uintptr_t{0x1C0});

void AddPasswordProvider(HeadlessDesktop& desktop, bool withVerify = true);
void AddChangePasswordLibrary(HeadlessDesktop& desktop, bool withFunction = true);
void AddInputMethodLibrary(HeadlessDesktop& desktop, bool loaded, bool withFunction = true);
// The user's switch in "Control Panel\Desktop".
void SetUsePassword(HeadlessDesktop& desktop, DWORD type, const std::vector<BYTE>& data);
void SetUsePassword(HeadlessDesktop& desktop, DWORD value);

HWND AsHwnd(std::uint32_t id);

// Tables name their cases by a `name` field; failures print it.
namespace {
template <typename Case>
requires requires(const Case& c) {
  c.name;
}
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}
}  // namespace

// Names the cases of a table by their `name` field.
struct ByName {
  template <typename Case>
  std::string operator()(const testing::TestParamInfo<Case>& param) const {
    return param.param.name;
  }
};

}  // namespace shelltest
