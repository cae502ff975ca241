#include "tests/shell/scenario.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/core/system_state.h"
#include "platform/entry.h"
#include "platform/resources.h"

namespace shelltest {
namespace {

using platform::testing::HeadlessDesktop;

// The child's side, set once the child has forked.
HeadlessDesktop* childDesktop = nullptr;
const Scenario* childScenario = nullptr;
// Keeps the checks and the report to one pass, since Finish can be reached both from RunChild and
// from the exit hook.
bool finished = false;

// Runs the scenario's checks and reports: the run's result when it returned,
// nothing when it ended the process.
void Finish(bool returned, INT result) {
  if (finished) return;
  finished = true;
  // check is optional, but childDesktop is dereferenced for it, so RunChild must have created the
  // desktop before Finish can run.
  if (childScenario->check) childScenario->check(*childDesktop);
  // An empty report tells the parent that the process was ended inside the run; ExpectExitCode
  // then falls back on the exit status.
  test_support::ReportFromChild(returned ? std::to_string(result) : std::string());
}

// SaverEntry ends the process through ExitProcess; the checks run on the
// way out, while the platform's tables still stand.
void FinishAtExit() {
  // Nothing was returned when the process is being ended, so no result can be sent.
  Finish(false, 0);
}

void RunChild(const Scenario& scenario) {
  childScenario = &scenario;
  childDesktop = new HeadlessDesktop(scenario.screenWidth, scenario.screenHeight);
  childDesktop->SetProgramResources(platform::ProgramResources());
  if (scenario.script) scenario.script(*childDesktop);
  // Registered after the platform's tables came into being, so that it runs
  // before they are taken down.
  std::atexit(FinishAtExit);
  // If run ends the process, control never comes back here, and FinishAtExit reports instead.
  const INT result = scenario.run();
  Finish(true, result);
}

// The shape of the libraries' exports, as the shell calls them.
template <typename Proc>
FARPROC Export(Proc proc) {
  // Passing through a plain function-pointer type lets a function of any signature be stored as a
  // FARPROC; the caller casts it back to its own type.
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(proc));
}

// Records the call time, whether the saver was running and the checking flag, then runs the
// optional hook before asking through an OK/Cancel box; the result is TRUE only when the box
// returns IDOK.
BOOL WINAPI FakeVerify(HWND window) {
  FakeLibraries& f = Fakes();
  f.verifyCalls.push_back(childDesktop->Now());
  f.saverRunningDuringVerify.push_back(childDesktop->SaverRunning());
  f.checkingDuringVerify.push_back(g_saverState.checkingPassword);
  if (f.duringVerify) f.duringVerify(window);
  return MessageBoxA(window, "Type your screen saver password.", "Windows Screen Saver",
                     MB_OKCANCEL) == IDOK;
}

DWORD WINAPI FakeChangePassword(LPCSTR provider, HWND owner, DWORD arg3, DWORD arg4) {
  FakeLibraries& f = Fakes();
  ++f.changeCalls;
  // A null provider is stored as the text "(null)", so checks can tell it apart from an empty
  // string.
  f.changeProvider = provider ? provider : "(null)";
  f.changeOwner = owner;
  f.changeArg3 = arg3;
  f.changeArg4 = arg4;
  return 0;
}

HIMC WINAPI FakeAssociateContext(HWND window, HIMC context) {
  Fakes().associateCalls.emplace_back(window, context);
  // (w, nullptr) returns kWindowImeContext and (w, kWindowImeContext) returns nullptr, so
  // detaching hands back the context that re-attaching later passes in.
  return context ? nullptr : kWindowImeContext;
}

}  // namespace

test_support::ChildOutcome RunScenario(const Scenario& scenario) {
  // The reference to scenario stays valid in the child, which starts with a copy of the caller's
  // memory taken at the fork.
  return test_support::RunInChild([&scenario] { RunChild(scenario); });
}

void ExpectExitCode(const test_support::ChildOutcome& outcome, INT exitCode) {
  ASSERT_TRUE(outcome.reported) << test_support::DescribeEnd(outcome);
  EXPECT_EQ(outcome.failures, 0) << "checks inside the scenario failed (printed above)";
  // A non-empty report means the run returned and Finish sent its result as text; an empty one
  // means that only the exit status is left to compare.
  if (!outcome.report.empty()) {
    EXPECT_EQ(outcome.report, std::to_string(exitCode));  // the run returned
  } else {
    ASSERT_TRUE(outcome.exited) << test_support::DescribeEnd(outcome);
    // An exit status keeps only 8 bits, so an exitCode of 259 is compared as 3.
    EXPECT_EQ(outcome.status, exitCode & 0xFF);
  }
}

INT RunTail(const char* tail) {
  return DispatchMode(platform::ProgramInstance(), tail);
}

INT RunCommandLine(const char* commandLine) {
  // The command line is stored on the platform first, so GetCommandLineA hands the same text to
  // SaverEntry.
  platform::SetCommandLine(commandLine);
  return SaverEntry(platform::ProgramInstance(), nullptr, GetCommandLineA(), 1);
}

bool StandInEffect::Saw(UINT message) const {
  for (UINT m : messages)
    if (m == message) return true;
  return false;
}

int StandInEffect::TicksBetween(std::uint64_t from, std::uint64_t to) const {
  int count = 0;
  // Both ends of the range are included, so from == to counts the ticks at exactly that time.
  for (std::uint64_t t : tickTimes)
    if (t >= from && t <= to) ++count;
  return count;
}

StandInEffect& Effect() {
  // One record per process: a forked child begins with whatever the parent held at the fork, and
  // its changes never reach the parent.
  static StandInEffect effect;
  return effect;
}

FakeLibraries& Fakes() {
  static FakeLibraries fakes;
  return fakes;
}

void AddPasswordProvider(HeadlessDesktop& desktop, bool withVerify) {
  std::map<std::string, FARPROC> exports;
  // Without withVerify the module is still registered, but its export table is empty.
  if (withVerify) exports["VerifyScreenSavePwd"] = Export(&FakeVerify);
  desktop.AddModule("PASSWORD.CPL", exports);
}

void AddChangePasswordLibrary(HeadlessDesktop& desktop, bool withFunction) {
  std::map<std::string, FARPROC> exports;
  if (withFunction) exports["PwdChangePasswordA"] = Export(&FakeChangePassword);
  desktop.AddModule("MPR.DLL", exports);
}

void AddInputMethodLibrary(HeadlessDesktop& desktop, bool loaded, bool withFunction) {
  std::map<std::string, FARPROC> exports;
  if (withFunction) exports["ImmAssociateContext"] = Export(&FakeAssociateContext);
  desktop.AddModule("IMM32.DLL", exports, loaded);
}

// Takes a raw type and bytes, so a scenario can store a value of any registry type; the DWORD
// overload covers the plain case.
void SetUsePassword(HeadlessDesktop& desktop, DWORD type, const std::vector<BYTE>& data) {
  desktop.SetRegistryValue(HKEY_CURRENT_USER, "Control Panel\\Desktop", "ScreenSaveUsePassword",
                           type, data);
}

void SetUsePassword(HeadlessDesktop& desktop, DWORD value) {
  desktop.SetRegistryDword(HKEY_CURRENT_USER, "Control Panel\\Desktop", "ScreenSaveUsePassword",
                           value);
}

HWND AsHwnd(std::uint32_t id) {
  // The id is widened to pointer width first, so the HWND carries exactly the numeric value of the
  // id.
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id));
}

}  // namespace shelltest

// The stand-in for the effect's window procedure.
LRESULT CALLBACK EffectWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  shelltest::StandInEffect& e = shelltest::Effect();
  // Timer messages are left out of messages; they are recorded as tickTimes instead.
  if (message != WM_TIMER) e.messages.push_back(message);
  switch (message) {
    case WM_CREATE: {
      // For WM_CREATE, lParam points at the CREATESTRUCTA; a null name or class pointer is stored
      // as an empty string.
      const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      ++e.creates;
      e.window = window;
      e.exStyle = create->dwExStyle;
      e.style = static_cast<DWORD>(create->style);
      e.x = create->x;
      e.y = create->y;
      e.cx = create->cx;
      e.cy = create->cy;
      e.parent = create->hwndParent;
      e.title = create->lpszName ? create->lpszName : "";
      e.className = create->lpszClass ? create->lpszClass : "";
      // Timer 1 fires every 16 ms; WM_TIMER with any other id falls through to DismissFilterProc.
      SetTimer(window, 1, 16, nullptr);
      return 0;
    }
    case WM_DESTROY:
      KillTimer(window, 1);
      e.destroyed = true;
      e.destroyedAt = shelltest::childDesktop->Now();
      e.closingAtDestroy = g_saverState.closing;
      if (e.onDestroy) e.onDestroy(window);
      return 0;
    case WM_SIZE:
      return 0;
    case WM_ERASEBKGND:
      // Returning nonzero tells the system that the background has been erased.
      return 1;
    case WM_TIMER:
      if (wParam != 1) break;
      e.tickTimes.push_back(shelltest::childDesktop->Now());
      // The first tick captures the cursor, pointer, saver and foreground state that the shell has
      // set up by the time the effect starts drawing.
      if (e.tickTimes.size() == 1) {
        e.cursorHiddenAtFirstTick = shelltest::childDesktop->CursorHidden();
        e.pointerHiddenAtFirstTick = shelltest::childDesktop->PointerHiddenOver(window);
        e.saverRunningAtFirstTick = shelltest::childDesktop->SaverRunning();
        e.foregroundAtFirstTick = shelltest::childDesktop->ForegroundWindow();
      }
      // Tick numbers passed to onTick start at 1.
      if (e.onTick) e.onTick(window, static_cast<int>(e.tickTimes.size()));
      return 0;
    default:
      break;
  }
  return DismissFilterProc(window, message, wParam, lParam);
}
