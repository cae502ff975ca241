// The platform's lines on standard error come from its one table: each way
// of failing writes its own row, once, and nothing else.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/backend.h"
#include "platform/core/diagnostics.h"
#include "platform/core/system_state.h"
#include "platform_test_support.h"

namespace {

using platform::Diagnostic;
using platform::testing::DialogAnswer;
using platform::testing::HeadlessDesktop;
using ::testing::ElementsAre;

// Each case fails one way and must add exactly its own diagnostic to ReportedDiagnostics. Standard
// error, captured around the failing call only, must hold exactly the formatted row plus one
// newline.
TEST(PlatformDiagnostics, EachFailureWritesItsOwnRowOnce) {
  struct Case {
    const char* name;
    bool display;
    std::function<void()> fail;
    Diagnostic expected;
    std::string line;
  };
  const Case cases[] = {
      {"window without a display", false,
       [] {
         platform_test::RegisterRecordingClass();
         EXPECT_EQ(platform_test::CreateTopLevel("Saver"), nullptr);
       },
       Diagnostic::WindowWithoutDisplay,
       platform::FormatDiagnostic(Diagnostic::WindowWithoutDisplay, "Saver")},
      {"message box without a display", false,
       [] { EXPECT_EQ(MessageBoxA(nullptr, "text", "Title", MB_OK), 0); },
       Diagnostic::DialogWithoutDisplay,
       platform::FormatDiagnostic(Diagnostic::DialogWithoutDisplay, "Title")},
      {"dialog the test refuses", true,
       [] { EXPECT_EQ(MessageBoxA(nullptr, "text", "Refused", MB_OK), 0); },
       Diagnostic::HeadlessDialogRefused,
       platform::FormatDiagnostic(Diagnostic::HeadlessDialogRefused, "Refused")},
  };
  for (const Case& c : cases) {
    // Declared inside the loop, so each case gets a desktop of its own.
    HeadlessDesktop desktop;
    // This answer acts only in the case that keeps a display, where it is what makes MessageBoxA
    // return 0.
    desktop.AnswerNextDialog(DialogAnswer::Fail());
    // With a null backend there is no display, which is what the first two cases need.
    if (!c.display) platform::InstallDisplayBackend(nullptr);
    ::testing::internal::CaptureStderr();
    c.fail();
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(platform::ReportedDiagnostics(), ElementsAre(c.expected)) << c.name;
    EXPECT_EQ(written, c.line + "\n") << c.name;
  }
}

TEST(PlatformDiagnostics, RowsFillTheirArgumentsAndKnowTheirNames) {
  // The row fills in both the window name and the parent number.
  EXPECT_EQ(platform::FormatDiagnostic(Diagnostic::HeadlessParentMissing, "Preview", 42u),
            "headless desktop: window \"Preview\" not created: its parent 42 does not exist");
  // For every row, looking it up by its id must give back that same row, and its format must have
  // no newline, because the writer adds the single one checked above.
  for (std::size_t i = 0; i < platform::kDiagnosticRowCount; ++i) {
    const platform::DiagnosticRow& row = platform::kDiagnosticRows[i];
    EXPECT_EQ(&platform::DiagnosticRowOf(row.id), &row) << row.name;
    EXPECT_EQ(std::string(row.format).find('\n'), std::string::npos) << row.name;
  }
  EXPECT_STREQ(platform::FaultName(EXCEPTION_INT_DIVIDE_BY_ZERO), "integer division by zero");
  // A code with no row falls back to the generic name.
  EXPECT_STREQ(platform::FaultName(0x12345678), "exception");
}

}  // namespace
