// The device's hooks for failures that tests inject and for the counters
// they read back. Production code calls only the Note and ShouldFail hooks;
// the test desktop arms and reads them through platform/testing/d3d8_faults.h.
// Process-wide; a test that injects something clears it again when done.
#pragma once

#include "platform/d3d8types.h"

namespace d3d8 {

enum class Failure {
  NoRuntime,           // Direct3DCreate8 returns null
  CreateDevice,        // IDirect3D8::CreateDevice
  GetBackBuffer,       // IDirect3DDevice8::GetBackBuffer
  CreateTexture,       // IDirect3DDevice8::CreateTexture
  CreateVertexBuffer,  // IDirect3DDevice8::CreateVertexBuffer
  LockRect,            // LockRect of any surface or texture level
  LockVertexBuffer,    // IDirect3DVertexBuffer8::Lock
};
constexpr int kFailureKinds = static_cast<int>(Failure::LockVertexBuffer) + 1;

struct Counters {
  int liveObjects = 0;    // Direct3D objects, devices, textures, surfaces, vertex buffers
  int lockRectCalls = 0;  // every LockRect, also refused ones
  int lockRectSucceeded = 0;
  int unlockRectCalls = 0;     // every UnlockRect
  int unlocksWithoutLock = 0;  // UnlockRect of something that was not locked
};

// --- Hooks the device calls.
void NoteObjectCreated();
void NoteObjectDestroyed();
// True when this call is to fail; *result is then its code.
bool ShouldFail(Failure kind, HRESULT* result);
void NoteLockRect(bool succeeded);
void NoteUnlockRect(bool wasLocked);

// --- What the test desktop sets and reads.
// From now on, calls of this kind fail with `result` after `skip` of them
// have gone through, `count` times (-1: until cleared). A failed call hands
// out nothing and changes nothing. `result` 0 takes the platform's usual code
// for the call: D3DERR_NOTAVAILABLE for CreateDevice, D3DERR_OUTOFVIDEOMEMORY
// for the creations, D3DERR_INVALIDCALL for the rest.
void InjectFailure(Failure what, int skip, HRESULT result, int count);
void ClearFailures();
Counters GetCounters();
// Zeroes the call counts; the live-object count stays.
void ResetCallCounters();

}  // namespace d3d8
