// Kaleth in a host's window that changes size: a window resized by its
// program, and the whole screen resized through RANDR (xrandr), as happens
// when a monitor is plugged in or its mode is changed.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "tests/hosts/host_support.h"
#include "tests/support/e2e_fixture.h"
#include "tests/support/e2e_harness.h"

namespace {

using namespace std::chrono_literals;

struct Size {
  int width;
  int height;
};

class HostResize : public e2e::XServerTest {
 protected:
  // No server from the fixture: each test starts one at the size it needs.
  void SetUp() override {}

  std::unique_ptr<e2e::ChildProcess> Start(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {hosts::BuiltProgram()};
    argv.insert(argv.end(), args.begin(), args.end());
    return e2e::ChildProcess::Start(argv, {{"DISPLAY", server_->display()}});
  }

  // The mapped child of `host` that this test's connection did not make.
  e2e::XWindow KalethWindowIn(e2e::XWindow host) {
    e2e::XWindow found = 0;
    e2e::WaitUntil(
        [&] {
          for (e2e::XWindow child : hosts::ChildrenOf(*client_, host))
            if (hosts::ClientBaseOf(child) != hosts::ClientBaseOf(client_->root()) &&
                hosts::ClientBaseOf(child) != hosts::ClientBaseOf(host) &&
                hosts::IsMapped(*client_, child))
              found = child;
          return found != 0;
        },
        10s);
    return found;
  }

  // Waits for Kaleth's window to take `size` and for the picture in `shown`
  // (the host, or the screen) to fit it: a centred square with black bars.
  void ExpectPictureOfSize(e2e::XWindow window, e2e::XWindow shown, Size size) {
    int width = 0, height = 0;
    EXPECT_TRUE(e2e::WaitUntil(
        [&] {
          return hosts::SizeOf(*client_, window, &width, &height) && width == size.width &&
                 height == size.height;
        },
        5s))
        << "Kaleth's window is " << width << "x" << height << ", not " << size.width << "x"
        << size.height;
    e2e::Screenshot shot;
    EXPECT_TRUE(hosts::WaitForMovingPicture(*client_, shown, 20s, &shot));
    EXPECT_EQ(size.width, shot.width);
    EXPECT_EQ(size.height, shot.height);
  }
};

TEST_F(HostResize, PictureFollowsAHostWindowThatIsResized) {
  StartServer({400, 300});
  if (HasFatalFailure()) return;
  const e2e::XWindow host = client_->CreateHostWindow(10, 10, 240, 160);
  client_->Sync();
  char id[32];
  std::snprintf(id, sizeof id, "0x%lX", host);
  auto run = Start({"--root", "--window-id", id});
  const e2e::XWindow window = KalethWindowIn(host);
  ASSERT_NE(0u, window) << run->Stderr();
  // Wide, tall, then larger than at the start.
  for (const Size size : {Size{240, 160}, Size{120, 200}, Size{360, 280}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    client_->ResizeWindow(host, size.width, size.height);
    client_->Sync();
    ExpectPictureOfSize(window, host, size);
  }
  client_->DestroyWindow(host);
  const auto status = run->WaitExit(5s);
  ASSERT_TRUE(status.has_value()) << "the run outlived its host";
  EXPECT_EQ(e2e::Exited(0), *status) << run->Stderr();
}

TEST_F(HostResize, PictureOnTheRootFollowsAScreenResizedWithRandr) {
  // Xvfb's screen can shrink below the size it started with and grow back.
  StartServer({640, 480});
  if (HasFatalFailure()) return;
  auto run = Start({"--root"});
  const e2e::XWindow window = KalethWindowIn(client_->root());
  ASSERT_NE(0u, window) << run->Stderr();
  ExpectPictureOfSize(window, client_->root(), {640, 480});
  const std::string display = server_->display();
  auto xrandr = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "xrandr");
    return hosts::RunCommand(args, {{"DISPLAY", display}});
  };
  for (const Size size : {Size{400, 300}, Size{640, 480}}) {
    const std::string mode = std::to_string(size.width) + "x" + std::to_string(size.height);
    SCOPED_TRACE(mode);
    if (size.width != 640) {
      // A mode of that size for Xvfb's one output, which has only its first.
      const std::string w = std::to_string(size.width), h = std::to_string(size.height);
      ASSERT_EQ(0, xrandr({"--newmode", mode, "0", w, w, w, w, h, h, h, h}));
      ASSERT_EQ(0, xrandr({"--addmode", "screen", mode}));
    }
    ASSERT_EQ(0, xrandr({"--output", "screen", "--mode", mode, "--fb", mode}));
    ExpectPictureOfSize(window, client_->root(), size);
  }
  run->Signal(SIGTERM);
  const auto status = run->WaitExit(5s);
  ASSERT_TRUE(status.has_value()) << "still running after SIGTERM";
  EXPECT_EQ(e2e::Exited(0), *status) << run->Stderr();
}

}  // namespace
