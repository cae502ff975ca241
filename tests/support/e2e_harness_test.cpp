// The harness itself: what a started program inherits.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

#include "tests/support/e2e_harness.h"

namespace {

using namespace std::chrono_literals;

TEST(E2eHarness, StartedProgramHoldsItsErrorFileOnlyAsStandardError) {
  // The shell lists its own descriptors; its redirection puts standard
  // output on the error file too, so descriptors 1 and 2 may name it.
  auto lister = e2e::ChildProcess::Start({"sh", "-c", "ls -l /proc/$$/fd >&2"});
  ASSERT_NE(lister, nullptr);
  ASSERT_EQ(lister->WaitExit(5s), e2e::Exited(0));
  std::istringstream listing(lister->Stderr());
  std::string line, extra;
  bool onStandardError = false;
  while (std::getline(listing, line)) {
    const std::size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos || line.find("kaleth-e2e-stderr", arrow) == std::string::npos)
      continue;
    const std::string head = line.substr(0, arrow);
    const std::string fd = head.substr(head.rfind(' ') + 1);
    if (fd == "2") onStandardError = true;
    if (fd != "1" && fd != "2") extra += fd + " ";
  }
  // Without the file on descriptor 2 the listing proves nothing.
  EXPECT_TRUE(onStandardError) << lister->Stderr();
  EXPECT_EQ(extra, "") << lister->Stderr();
}

}  // namespace
