/*
 * Runs five bodies in children and compares every field of the outcome against a table. The cases
 * are a plain return, a report followed by a failure, a failure followed by a report, a process
 * that exits on its own and one killed by a signal. The two middle rows pin down that only
 * failures recorded before the report are counted.
 */
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace {

using test_support::ChildOutcome;

TEST(ChildProcess, TheParentLearnsHowTheChildEnded) {
  struct Case {
    const char* name;
    void (*body)();
    bool reported;
    int failures;
    const char* report;
    bool exited;
    int status;
    int signal;
  };
  const Case cases[] = {
      {"returns", [] {}, true, 0, "", true, 0, 0},
      {"reports, then a check fails after the report",
       [] {
         test_support::ReportFromChild("early");
         // The child prints this failure, but the pipe is already closed, so the parent's count
         // stays 0.
         ADD_FAILURE() << "(expected: a failure after the report is not counted)";
       },
       true, 0, "early", true, 0, 0},
      {"a check fails inside",
       [] {
         // The failure is recorded in the child's copy of GoogleTest, so the parent's own test
         // still passes.
         ADD_FAILURE() << "(expected: a failure inside the child)";
         test_support::ReportFromChild("late");
       },
       true, 1, "late", true, 0, 0},
      {"ends the process itself", [] { std::exit(3); }, false, 0, "", true, 3, 0},
      {"is killed", [] { std::raise(SIGKILL); }, false, 0, "", false, 0, SIGKILL},
  };
  for (const Case& c : cases) {
    const ChildOutcome outcome = test_support::RunInChild(c.body);
    EXPECT_EQ(outcome.reported, c.reported) << c.name;
    EXPECT_EQ(outcome.failures, c.failures) << c.name;
    EXPECT_EQ(outcome.report, c.report) << c.name;
    EXPECT_EQ(outcome.exited, c.exited) << c.name;
    EXPECT_EQ(outcome.status, c.status) << c.name;
    EXPECT_EQ(outcome.signal, c.signal) << c.name;
  }
}

}  // namespace
