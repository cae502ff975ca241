// Injected failures and counters of the software device (for tests).
#include "platform/d3d8/faults.h"

#include <array>
#include <cstddef>

namespace d3d8 {
namespace {

// Arming state of one Failure kind: skip is the calls still let through, and count is the failures
// left, where negative means until cleared.
struct Injection {
  bool armed = false;
  int skip = 0;
  int count = 0;  // -1: forever
  HRESULT result = 0;
};

std::array<Injection, kFailureKinds> g_injections;
Counters g_counters;

HRESULT UsualCode(Failure what) {
  switch (what) {
    case Failure::CreateDevice:
      return D3DERR_NOTAVAILABLE;
    case Failure::CreateTexture:
    case Failure::CreateVertexBuffer:
      return D3DERR_OUTOFVIDEOMEMORY;
    default:
      return D3DERR_INVALIDCALL;
  }
}

}  // namespace

void InjectFailure(Failure what, int skip, HRESULT result, int count) {
  Injection& i = g_injections[static_cast<std::size_t>(what)];
  // A count of zero arms nothing.
  i.armed = count != 0;
  i.skip = skip < 0 ? 0 : skip;
  i.count = count;
  i.result = result != 0 ? result : UsualCode(what);
}

void ClearFailures() {
  g_injections = {};
}

Counters GetCounters() {
  return g_counters;
}

void ResetCallCounters() {
  // Live objects still exist after the reset, so their count is carried over.
  const int live = g_counters.liveObjects;
  g_counters = {};
  g_counters.liveObjects = live;
}

void NoteObjectCreated() {
  ++g_counters.liveObjects;
}
void NoteObjectDestroyed() {
  --g_counters.liveObjects;
}

bool ShouldFail(Failure kind, HRESULT* result) {
  auto& i = g_injections[static_cast<std::size_t>(kind)];
  if (!i.armed) return false;
  // Skipped calls are used up first, so skip 1 lets the next call through and fails the one after.
  if (i.skip > 0) {
    --i.skip;
    return false;
  }
  // With count 2, two calls fail and the second disarms; a negative count never reaches zero, so
  // the kind stays armed until ClearFailures or a new InjectFailure.
  if (i.count > 0 && --i.count == 0) i.armed = false;
  *result = i.result;
  return true;
}

void NoteLockRect(bool succeeded) {
  ++g_counters.lockRectCalls;
  if (succeeded) ++g_counters.lockRectSucceeded;
}

void NoteUnlockRect(bool wasLocked) {
  ++g_counters.unlockRectCalls;
  if (!wasLocked) ++g_counters.unlocksWithoutLock;
}

}  // namespace d3d8
