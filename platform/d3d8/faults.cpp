// Injected failures and counters of the software device (for tests).
#include <array>

#include "platform/d3d8/objects.h"
#include "platform/testing/d3d8_faults.h"

namespace platform::testing {
namespace {

struct Injection {
  bool armed = false;
  int skip = 0;
  int count = 0;  // -1: forever
  HRESULT result = 0;
};

constexpr int kKinds = static_cast<int>(D3D8Failure::LockVertexBuffer) + 1;
std::array<Injection, kKinds> g_injections;
D3D8Counters g_counters;

HRESULT UsualCode(D3D8Failure what) {
  switch (what) {
    case D3D8Failure::CreateDevice:
      return D3DERR_NOTAVAILABLE;
    case D3D8Failure::CreateTexture:
    case D3D8Failure::CreateVertexBuffer:
      return D3DERR_OUTOFVIDEOMEMORY;
    default:
      return D3DERR_INVALIDCALL;
  }
}

}  // namespace

void InjectD3D8Failure(D3D8Failure what, int skip, HRESULT result, int count) {
  Injection& i = g_injections[static_cast<int>(what)];
  i.armed = count != 0;
  i.skip = skip < 0 ? 0 : skip;
  i.count = count;
  i.result = result != 0 ? result : UsualCode(what);
}

void ClearD3D8Failures() {
  g_injections = {};
}

D3D8Counters GetD3D8Counters() {
  return g_counters;
}

void ResetD3D8CallCounters() {
  const int live = g_counters.liveObjects;
  g_counters = {};
  g_counters.liveObjects = live;
}

}  // namespace platform::testing

namespace d3d8 {

using platform::testing::g_counters;
using platform::testing::g_injections;

void NoteObjectCreated() {
  ++g_counters.liveObjects;
}
void NoteObjectDestroyed() {
  --g_counters.liveObjects;
}

bool ShouldFail(int kind, HRESULT* result) {
  auto& i = g_injections[static_cast<size_t>(kind)];
  if (!i.armed) return false;
  if (i.skip > 0) {
    --i.skip;
    return false;
  }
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
