// The guard turns real hardware faults into the platform's exception path.
// The faulting functions are built without sanitizer checks so that the
// processor itself faults, as it would in the program.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/core/diagnostics.h"
#include "platform/win32.h"

namespace {

// Every access is volatile, so no optimisation can drop the faulting one.
volatile int sink;

__attribute__((noinline, no_sanitize("address", "undefined"))) void ReadThroughNull() {
  volatile int* volatile pointer = nullptr;
  sink = *pointer;
}

__attribute__((noinline, no_sanitize("address", "undefined"))) void WriteThroughNull() {
  volatile int* volatile pointer = nullptr;
  *pointer = 1;
}

__attribute__((noinline, no_sanitize("address", "undefined"))) void DivideByZero() {
  volatile int numerator = 7;
  volatile int zero = 0;
  sink = numerator / zero;
}

std::vector<DWORD>& FilterSaw() {
  static std::vector<DWORD> codes;
  return codes;
}

LONG RecordAndPassOn(EXCEPTION_POINTERS* info) {
  FilterSaw().push_back(info->ExceptionRecord->ExceptionCode);
  return EXCEPTION_CONTINUE_SEARCH;
}

LONG RecordAndHandle(EXCEPTION_POINTERS* info) {
  FilterSaw().push_back(info->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

class PlatformFaultGuard : public ::testing::Test {
 protected:
  void SetUp() override { FilterSaw().clear(); }
};

TEST_F(PlatformFaultGuard, HardwareFaultsReachTheFilterAndComeBackToTheHandler) {
  struct Case {
    const char* name;
    void (*fault)();
    DWORD code;
    ULONG_PTR writing;
  };
  const Case cases[] = {
      {"read through null", [] { ReadThroughNull(); }, EXCEPTION_ACCESS_VIOLATION, 0},
      {"write through null", [] { WriteThroughNull(); }, EXCEPTION_ACCESS_VIOLATION, 1},
      {"integer division by zero", [] { DivideByZero(); }, EXCEPTION_INT_DIVIDE_BY_ZERO, 0},
  };
  for (const Case& c : cases) {
    static EXCEPTION_RECORD seen;
    bool after = false;
    DWORD code = 0;
    ::testing::internal::CaptureStderr();
    const BOOL faulted = RunGuarded(
        [&] {
          c.fault();
          after = true;
        },
        [](EXCEPTION_POINTERS* info) {
          seen = *info->ExceptionRecord;
          return UnhandledExceptionFilter(info);
        },
        &code);
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(faulted) << c.name;
    EXPECT_FALSE(after) << c.name;  // the rest of the guarded code was abandoned
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_EQ(seen.ExceptionCode, c.code) << c.name;
    EXPECT_NE(seen.ExceptionAddress, nullptr) << c.name;
    if (c.code == EXCEPTION_ACCESS_VIOLATION) {
      EXPECT_EQ(seen.NumberParameters, 2u);
      EXPECT_EQ(seen.ExceptionInformation[1], 0u) << c.name;  // the address touched
#if defined(__x86_64__)
      EXPECT_EQ(seen.ExceptionInformation[0], c.writing) << c.name;
#endif
    }
    // One short line on standard error, the fault report's row, names the fault.
    EXPECT_EQ(
        report.rfind(platform::DiagnosticRowOf(platform::Diagnostic::UnhandledException).format, 0),
        0u)
        << report;
    EXPECT_NE(report.find(platform::FaultName(c.code)), std::string::npos) << report;
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(c.code));
    EXPECT_NE(report.find(hex), std::string::npos) << report;
    EXPECT_EQ(report.find('\n'), report.size() - 1) << report;
  }
}

TEST_F(PlatformFaultGuard, CodeThatDoesNotFaultRunsToItsEnd) {
  int steps = 0;
  DWORD code = 0xFFFF;
  EXPECT_FALSE(RunGuarded([&] { steps = 3; }, RecordAndHandle, &code));
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(code, 0xFFFFu);  // untouched
  EXPECT_TRUE(FilterSaw().empty());
  EXPECT_FALSE(RunGuarded(nullptr, nullptr, RecordAndHandle, &code));
  EXPECT_FALSE(RunGuarded([&] { steps = 4; }, nullptr, &code));
  EXPECT_EQ(steps, 3);  // nothing runs without a filter
}

TEST_F(PlatformFaultGuard, AFilterThatPassesTheFaultOnLeavesItToTheGuardOutside) {
  bool innerReturned = false;
  DWORD outerCode = 0;
  const BOOL outerFaulted = RunGuarded(
      [&] {
        DWORD innerCode = 0;
        RunGuarded([] { DivideByZero(); }, RecordAndPassOn, &innerCode);
        innerReturned = true;
      },
      RecordAndHandle, &outerCode);
  EXPECT_TRUE(outerFaulted);
  EXPECT_FALSE(innerReturned);
  EXPECT_EQ(outerCode, EXCEPTION_INT_DIVIDE_BY_ZERO);
  EXPECT_EQ(FilterSaw(),
            (std::vector<DWORD>{EXCEPTION_INT_DIVIDE_BY_ZERO, EXCEPTION_INT_DIVIDE_BY_ZERO}));
  // The guard can be used again after a fault, and it leaves the process's
  // own fault handling as it found it.
  struct sigaction before {};
  sigaction(SIGSEGV, nullptr, &before);
  DWORD code = 0;
  EXPECT_TRUE(RunGuarded([] { WriteThroughNull(); }, RecordAndHandle, &code));
  EXPECT_EQ(code, EXCEPTION_ACCESS_VIOLATION);
  struct sigaction after {};
  sigaction(SIGSEGV, nullptr, &after);
  EXPECT_EQ(before.sa_sigaction, after.sa_sigaction);
}

TEST_F(PlatformFaultGuard, AnExceptionLeavingTheGuardUnlinksItAndRestoresTheHandlers) {
  struct sigaction before {};
  sigaction(SIGSEGV, nullptr, &before);
  DWORD code = 0;
  EXPECT_THROW(RunGuarded([] { throw 7; }, RecordAndHandle, &code), int);
  struct sigaction after {};
  sigaction(SIGSEGV, nullptr, &after);
  EXPECT_EQ(before.sa_sigaction, after.sa_sigaction);
  // A fault under a new guard comes back to that guard, not the one gone.
  EXPECT_TRUE(RunGuarded([] { ReadThroughNull(); }, RecordAndHandle, &code));
  EXPECT_EQ(code, EXCEPTION_ACCESS_VIOLATION);
}

TEST(PlatformFaultGuardDeath, AFaultThatNoFilterTakesEndsTheProcess) {
  EXPECT_DEATH(
      {
        DWORD code = 0;
        RunGuarded([] { WriteThroughNull(); }, RecordAndPassOn, &code);
      },
      "");
}

}  // namespace
