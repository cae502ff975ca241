#pragma once

// Running a piece of a test in a child process of its own.
//
// The program's records and the platform's tables are process-wide, as on the
// platform, so a test that runs the program (or ends the process on purpose)
// forks: the child does the work and the checks, the parent waits and turns
// what happened into the test's verdict. GoogleTest stays live in the child:
// a failed EXPECT there is printed there and counted, and the count comes back
// to the parent with the child's report.
//
// For a one-line "this must crash" or "this must exit with code N" check,
// GoogleTest's own EXPECT_DEATH / EXPECT_EXIT stay the plain tool.

#include <functional>
#include <string>

namespace test_support {

struct ChildOutcome {
  bool reported = false;  // the child reached ReportFromChild and the report arrived
  int failures = 0;       // checks that failed inside the child
  std::string report;     // what the child reported
  bool exited = false;    // the child ended through exit, with `status`
  int status = 0;
  int signal = 0;  // the signal that ended the child, if one did
};

// Forks, runs `body` in the child and waits for it. The child reports when
// `body` calls ReportFromChild or, failing that, when `body` returns; then it
// exits with status 0. A child that takes longer than a minute is killed by
// an alarm, so a run that never ends fails instead of hanging the test.
ChildOutcome RunInChild(const std::function<void()>& body);

// Inside the child: sends `report` and the count of failed checks to the
// parent. Only the first call counts, so an exit hook may call it as a
// fallback. Outside a child it does nothing.
void ReportFromChild(const std::string& report = std::string());

// One line for a test's failure message: how the child ended.
std::string DescribeEnd(const ChildOutcome& outcome);

}  // namespace test_support
