/*
 * Forks a child for a piece of a test and carries its outcome back over a pipe. RunInChild opens
 * the pipe and forks. Before running the body, the child stores the write end in reportFd and
 * notes the failures already recorded in failuresBeforeBody. ReportFromChild sends the failures
 * counted since then plus the report text, then closes the pipe, so any later call does nothing.
 * The parent reads until the pipe closes, reaps the child, then decodes the count, the text and
 * how the child ended.
 */
#include "tests/support/child_process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace test_support {
namespace {

// The child's side, set once the child has forked.
int reportFd = -1;
// Failures the parent's test already had at the fork are subtracted, so the count covers only the
// child's own checks.
int failuresBeforeBody = 0;

int FailedParts() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test there is nothing to count, so the result is 0.
  if (!info) return 0;
  const testing::TestResult* result = info->result();
  int failed = 0;
  for (int i = 0; i < result->total_part_count(); ++i)
    if (result->GetTestPartResult(i).failed()) ++failed;
  return failed;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  // write may take only part of the buffer, so the loop goes on from where it stopped; EINTR
  // retries, while 0 or another error gives false.
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The report on the pipe: the failure count, then the text to the end.
std::string ReadAll(int fd) {
  std::string data;
  char buffer[4096];
  // Stops at end of file, which comes only once every copy of the write end is closed: by
  // ReportFromChild, or by the child's exit.
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return data;
}

}  // namespace

void ReportFromChild(const std::string& report) {
  // reportFd is -1 outside a child and after the first report, which turns every later call into a
  // no-op.
  if (reportFd < 0) return;
  const int failures = FailedParts() - failuresBeforeBody;
  if (!WriteAll(reportFd, &failures, sizeof failures) ||
      !WriteAll(reportFd, report.data(), report.size()))
    std::fprintf(stderr, "the child's report did not reach the test\n");
  // Closing the pipe ends the parent's read, even while the child keeps running.
  close(reportFd);
  reportFd = -1;
  std::fflush(nullptr);
}

ChildOutcome RunInChild(const std::function<void()>& body) {
  ChildOutcome outcome;
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "no pipe for the child's report";
    return outcome;
  }
  // Flushing before the fork keeps buffered output from being written twice, once by each process.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    close(fds[0]);
    close(fds[1]);
    return outcome;
  }
  if (pid == 0) {
    close(fds[0]);
    reportFd = fds[1];
    failuresBeforeBody = FailedParts();
    // SIGALRM's default action ends the child after 60 seconds; the parent then sees a signal and
    // no report.
    alarm(60);
    body();
    ReportFromChild();
    // _exit skips exit hooks and static destructors, so a body that returns always ends with
    // status 0.
    _exit(0);
  }
  // The parent's copy of the write end must be closed, or ReadAll would never see end of file.
  close(fds[1]);
  const std::string data = ReadAll(fds[0]);
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Fewer bytes than an int means that nothing was reported; a child ended by exit(3) inside the
  // body sends nothing at all.
  outcome.reported = data.size() >= sizeof outcome.failures;
  if (outcome.reported) {
    std::memcpy(&outcome.failures, data.data(), sizeof outcome.failures);
    outcome.report = data.substr(sizeof outcome.failures);
  }
  outcome.exited = WIFEXITED(status);
  outcome.status = outcome.exited ? WEXITSTATUS(status) : 0;
  outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return outcome;
}

std::string DescribeEnd(const ChildOutcome& outcome) {
  std::string text = outcome.reported ? "the child reported" : "the child never reported";
  if (outcome.exited) text += ", exit status " + std::to_string(outcome.status);
  if (outcome.signal) text += ", ended by signal " + std::to_string(outcome.signal);
  if (outcome.failures) text += ", " + std::to_string(outcome.failures) + " failed checks inside";
  return text;
}

}  // namespace test_support
