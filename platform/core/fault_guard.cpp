// The structured-exception guard on top of POSIX signals.
//
// A hardware fault arrives as a synchronous signal on the faulting thread.
// While at least one guard is active, our handler owns SIGSEGV, SIGFPE,
// SIGBUS and SIGILL: it describes the fault in the platform's terms, asks the
// filters from the innermost guard outwards, and jumps back into the guard
// whose filter answers "execute handler". With no guard active the previous
// handlers are back in place, so a fault outside guarded code is whatever it
// was before (the sanitizers' report, or the default death).
#include <ucontext.h>
#include <unistd.h>
#include <csetjmp>
#include <csignal>
#include <cstring>

#include "platform/core/diagnostics.h"
#include "platform/win32.h"

namespace {

struct Guard {
  sigjmp_buf jump;
  EXCEPTION_FILTER filter = nullptr;
  Guard* outer = nullptr;
  volatile DWORD code = 0;
};

constexpr int kFaultSignals[] = {SIGSEGV, SIGFPE, SIGBUS, SIGILL};
constexpr int kSignalCount = sizeof kFaultSignals / sizeof kFaultSignals[0];

Guard* volatile innermost = nullptr;
struct sigaction previousActions[kSignalCount];
bool handlersInstalled = false;

// Room to run the handler when the fault is a stack overflow.
alignas(16) char alternateStack[64 * 1024];

void DescribeFault(int signal, const siginfo_t* info, const void* context,
                   EXCEPTION_RECORD* record) {
  std::memset(record, 0, sizeof *record);
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
  void* pc = info->si_addr;
#if defined(__x86_64__)
  if (uc) pc = reinterpret_cast<void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  if (uc) pc = reinterpret_cast<void*>(uc->uc_mcontext.pc);
#else
  (void)uc;
#endif
  record->ExceptionAddress = pc;
  switch (signal) {
    case SIGSEGV:
    case SIGBUS: {
      if (signal == SIGBUS && info->si_code == BUS_ADRALN) {
        record->ExceptionCode = EXCEPTION_DATATYPE_MISALIGNMENT;
      } else {
        record->ExceptionCode =
            signal == SIGSEGV ? EXCEPTION_ACCESS_VIOLATION : EXCEPTION_IN_PAGE_ERROR;
      }
      ULONG_PTR writing = 0;
#if defined(__x86_64__)
      // Bit 1 of the page-fault error code tells a write from a read.
      if (uc) writing = (uc->uc_mcontext.gregs[REG_ERR] & 2) ? 1 : 0;
#endif
      record->NumberParameters = 2;
      record->ExceptionInformation[0] = writing;
      record->ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info->si_addr);
      break;
    }
    case SIGFPE:
      switch (info->si_code) {
        case FPE_INTDIV:
          record->ExceptionCode = EXCEPTION_INT_DIVIDE_BY_ZERO;
          break;
        case FPE_INTOVF:
          record->ExceptionCode = EXCEPTION_INT_OVERFLOW;
          break;
        case FPE_FLTDIV:
          record->ExceptionCode = EXCEPTION_FLT_DIVIDE_BY_ZERO;
          break;
        case FPE_FLTOVF:
          record->ExceptionCode = EXCEPTION_FLT_OVERFLOW;
          break;
        case FPE_FLTUND:
          record->ExceptionCode = EXCEPTION_FLT_UNDERFLOW;
          break;
        case FPE_FLTRES:
          record->ExceptionCode = EXCEPTION_FLT_INEXACT_RESULT;
          break;
        default:
          record->ExceptionCode = EXCEPTION_FLT_INVALID_OPERATION;
          break;
      }
      break;
    default:  // SIGILL
      record->ExceptionCode = (info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG)
                                  ? EXCEPTION_PRIV_INSTRUCTION
                                  : EXCEPTION_ILLEGAL_INSTRUCTION;
      break;
  }
}

void RestorePreviousHandlers() {
  for (int i = 0; i < kSignalCount; ++i) sigaction(kFaultSignals[i], &previousActions[i], nullptr);
  handlersInstalled = false;
}

void OnFault(int signal, siginfo_t* info, void* context) {
  EXCEPTION_RECORD record;
  DescribeFault(signal, info, context, &record);
  EXCEPTION_POINTERS pointers{&record, static_cast<PCONTEXT>(context)};
  for (Guard* guard = innermost; guard; guard = guard->outer) {
    const LONG answer = guard->filter(&pointers);
    if (answer == EXCEPTION_EXECUTE_HANDLER) {
      guard->code = record.ExceptionCode;
      innermost = guard->outer;
      siglongjmp(guard->jump, 1);
    }
    if (answer == EXCEPTION_CONTINUE_EXECUTION) return;  // the instruction runs again
  }
  // No guard takes it: hand the fault back to whoever had it before us. The
  // faulting instruction runs again and meets that handler (or the default
  // action, which ends the process).
  RestorePreviousHandlers();
  for (int i = 0; i < kSignalCount; ++i) {
    if (kFaultSignals[i] == signal && previousActions[i].sa_handler == SIG_IGN) {
      std::signal(signal, SIG_DFL);
    }
  }
}

void InstallHandlers() {
  if (handlersInstalled) return;
  stack_t current;
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    stack_t ours{};
    ours.ss_sp = alternateStack;
    ours.ss_size = sizeof alternateStack;
    sigaltstack(&ours, nullptr);
  }
  struct sigaction action {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < kSignalCount; ++i) sigaction(kFaultSignals[i], &action, &previousActions[i]);
  handlersInstalled = true;
}

// Async-signal-safe writing: the report is made inside the signal handler.
void WriteText(const char* text) {
  std::size_t length = std::strlen(text);
  while (length > 0) {
    const ssize_t written = write(STDERR_FILENO, text, length);
    if (written <= 0) return;
    text += written;
    length -= static_cast<std::size_t>(written);
  }
}

void WriteHex(std::uintptr_t value, int minDigits) {
  char buffer[2 + 2 * sizeof value + 1];
  char digits[2 * sizeof value];
  int count = 0;
  do {
    digits[count++] = "0123456789ABCDEF"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (count < minDigits) digits[count++] = '0';
  int at = 0;
  buffer[at++] = '0';
  buffer[at++] = 'x';
  while (count > 0) buffer[at++] = digits[--count];
  buffer[at] = '\0';
  WriteText(buffer);
}

}  // namespace

LONG WINAPI UnhandledExceptionFilter(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info ? info->ExceptionRecord : nullptr;
  WriteText(platform::DiagnosticRowOf(platform::Diagnostic::UnhandledException).format);
  if (record) {
    WriteText(" ");
    WriteHex(record->ExceptionCode, 8);
    WriteText(" (");
    WriteText(platform::FaultName(record->ExceptionCode));
    if ((record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION ||
         record->ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
        record->NumberParameters >= 2) {
      WriteText(record->ExceptionInformation[0] ? ", writing " : ", reading ");
      WriteHex(record->ExceptionInformation[1], 1);
    }
    WriteText(") at ");
    WriteHex(reinterpret_cast<std::uintptr_t>(record->ExceptionAddress), 1);
  }
  WriteText("\n");
  return EXCEPTION_EXECUTE_HANDLER;
}

BOOL RunGuarded(GUARDED_ROUTINE body, void* context, EXCEPTION_FILTER filter,
                DWORD* exceptionCode) {
  if (!body || !filter) return FALSE;
  Guard guard;
  guard.filter = filter;
  guard.outer = innermost;
  InstallHandlers();
  if (sigsetjmp(guard.jump, 1) == 0) {
    innermost = &guard;
    try {
      body(context);
    } catch (...) {
      // Leaving by an exception unlinks the guard as well: a later fault
      // must never jump back into this frame.
      innermost = guard.outer;
      if (!innermost) RestorePreviousHandlers();
      throw;
    }
    innermost = guard.outer;
    if (!innermost) RestorePreviousHandlers();
    return FALSE;
  }
  // Back from a fault: the handler jumped here and already unlinked us.
  if (!innermost) RestorePreviousHandlers();
  if (exceptionCode) *exceptionCode = guard.code;
  return TRUE;
}
