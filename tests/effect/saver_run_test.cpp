// The whole program (shell and effect) on the test desktop, each run in a
// child process of its own since the program's records are process-wide.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "effect/effect.h"
#include "platform/resources.h"
#include "platform/testing/d3d8_faults.h"
#include "platform/testing/headless_desktop.h"
#include "shell/saver_shell.h"
#include "tests/support/child_process.h"

namespace {

using platform::testing::HeadlessDesktop;
using platform::testing::PresentedFrame;

// Runs `body` in a child process; what it returns (empty: all is well) is
// the verdict. A child that dies says how.
std::string VerdictInChild(const std::function<std::string()>& body) {
  const test_support::ChildOutcome outcome =
      test_support::RunInChild([&body] { test_support::ReportFromChild(body()); });
  if (!outcome.reported || !outcome.exited || outcome.status != 0)
    return test_support::DescribeEnd(outcome) + "; " + outcome.report;
  return outcome.report;
}

std::string Tail(const char* mode, HWND window = nullptr) {
  std::string tail = mode;
  if (window) tail += " " + std::to_string(reinterpret_cast<std::uintptr_t>(window));
  return tail;
}

struct SquareStats {
  bool barsBlack = true;
  int lit = 0;  // pixels not black inside the square
};

// A frame of a wide window: the bars are the columns outside the centred
// square as tall as the frame.
SquareStats Inspect(const PresentedFrame& f) {
  SquareStats s;
  const int start = (f.width - f.height) / 2;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      const std::uint32_t p = f.pixels[static_cast<std::size_t>(y) * f.width + x] & 0xFFFFFF;
      if (x < start || x >= start + f.height)
        s.barsBlack &= p == 0;
      else
        s.lit += p != 0;
    }
  return s;
}

TEST(SaverRun, PreviewPresentsACentredSquareThatChangesEveryFrame) {
  const std::string verdict = VerdictInChild([]() -> std::string {
    std::ostringstream fail;
    HeadlessDesktop desktop;
    desktop.SetProgramResources(platform::ProgramResources());
    HWND host = desktop.AddPreviewHost(640, 480);
    std::vector<PresentedFrame> frames;
    desktop.OnFrame([&](const PresentedFrame& f) { frames.push_back(f); });
    // Six ticks at 16 ms: the first starts the device, five frames follow.
    desktop.DestroyWindowAt(6 * 16 + 8, host);
    const int code = DispatchMode(GetModuleHandleA(nullptr), Tail("/p", host).c_str());
    if (code != 0) fail << "exit code " << code << "; ";
    if (frames.size() != 5) fail << frames.size() << " frames instead of 5; ";
    if (!desktop.MessageBoxes().empty())
      fail << "a message box: " << desktop.MessageBoxes()[0].text << "; ";
    if (!frames.empty() && frames[0].time < 2 * 16) fail << "a frame on the first tick; ";
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const PresentedFrame& f = frames[i];
      if (f.width != 640 || f.height != 480) {
        fail << "frame " << i << " is " << f.width << "x" << f.height << "; ";
        continue;
      }
      const SquareStats s = Inspect(f);
      if (!s.barsBlack) fail << "frame " << i << " has light in the bars; ";
      if (s.lit < 480 * 480 / 4)
        fail << "frame " << i << " is nearly blank (" << s.lit << " lit); ";
      if (i > 0 && f.pixels == frames[i - 1].pixels)
        fail << "frame " << i << " repeats the one before; ";
    }
    if (platform::testing::GetD3D8Counters().liveObjects != 0) fail << "device objects left over; ";
    return fail.str();
  });
  EXPECT_EQ("", verdict);
}

TEST(SaverRun, StartWithoutARuntimeShowsTheErrorAndWaitsForInput) {
  const std::string verdict = VerdictInChild([]() -> std::string {
    std::ostringstream fail;
    HeadlessDesktop desktop(800, 600);
    desktop.SetProgramResources(platform::ProgramResources());
    platform::testing::InjectD3D8Failure(platform::testing::D3D8Failure::NoRuntime);
    // The box stays up for 300 ms while its modal loop goes on dispatching
    // the saver's timer ticks: none of them may start the device again and
    // stack up a second box.
    desktop.AnswerNextDialog(platform::testing::DialogAnswer::PressEnter(300));
    desktop.KeyDown(3000, 'A');
    const int code = DispatchMode(GetModuleHandleA(nullptr), "/s");
    if (code != 0) fail << "exit code " << code << "; ";
    if (desktop.FramesPresented() != 0) fail << desktop.FramesPresented() << " frames; ";
    if (desktop.Now() < 3000)
      fail << "the saver ended at " << desktop.Now() << " before any input; ";
    if (desktop.MessageBoxes().size() != 1) {
      fail << desktop.MessageBoxes().size() << " message boxes; ";
      for (const auto& b : desktop.MessageBoxes())
        fail << "[" << b.caption << ": " << b.text << " at " << b.shownAt << "] ";
      return fail.str();
    }
    const auto& box = desktop.MessageBoxes()[0];
    const std::string expect =
        "Could not initialize Direct3D. You may\nwant to check that the latest version of\n"
        "DirectX is correctly installed on your\nsystem.  Also make sure that this program\n"
        "was compiled with header files that match\nthe installed DirectX DLLs.\n\n"
        "This sample will now exit.";
    if (box.text != expect) fail << "text: " << box.text << "; ";
    if (box.caption != "Kaleth") fail << "caption: " << box.caption << "; ";
    if ((box.type & MB_ICONMASK) != MB_ICONERROR)
      fail << "icon " << (box.type & MB_ICONMASK) << "; ";
    if (box.shownAt > 100) fail << "the box came late, at " << box.shownAt << "; ";
    return fail.str();
  });
  EXPECT_EQ("", verdict);
}

TEST(SaverRun, FullScreenEndsOnAKeyAndReleasesEverything) {
  const std::string verdict = VerdictInChild([]() -> std::string {
    std::ostringstream fail;
    HeadlessDesktop desktop(320, 200);
    desktop.SetProgramResources(platform::ProgramResources());
    int frames = 0;
    desktop.OnFrame([&](const PresentedFrame& f) {
      ++frames;
      if (f.width != 320 || f.height != 200)
        fail << "frame of " << f.width << "x" << f.height << "; ";
    });
    desktop.KeyDown(4 * 16 + 8, VK_SPACE);
    const int code = DispatchMode(GetModuleHandleA(nullptr), "/s");
    if (code != 0) fail << "exit code " << code << "; ";
    if (frames != 3) fail << frames << " frames before the key instead of 3; ";
    if (effectState.direct3d || effectState.device || effectState.feedback[0])
      fail << "references kept; ";
    if (platform::testing::GetD3D8Counters().liveObjects != 0) fail << "device objects left over; ";
    return fail.str();
  });
  EXPECT_EQ("", verdict);
}

}  // namespace
