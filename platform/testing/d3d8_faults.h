// Failures to inject into the software Direct3D 8 device, and counters that
// tests read back, for scripting a test desktop. Process-wide; a test that
// injects something clears it again (ClearD3D8Failures) when it is done.
#pragma once

#include "platform/d3d8types.h"

namespace platform::testing {

enum class D3D8Failure {
  NoRuntime,           // Direct3DCreate8 returns null
  CreateDevice,        // IDirect3D8::CreateDevice
  GetBackBuffer,       // IDirect3DDevice8::GetBackBuffer
  CreateTexture,       // IDirect3DDevice8::CreateTexture
  CreateVertexBuffer,  // IDirect3DDevice8::CreateVertexBuffer
  LockRect,            // LockRect of any surface or texture level
  LockVertexBuffer,    // IDirect3DVertexBuffer8::Lock
};

// From now on, calls of this kind fail with `result` after `skip` of them
// have gone through, `count` times (-1: until cleared). A failed call hands
// out nothing and changes nothing. `result` 0 takes the platform's usual code
// for the call: D3DERR_NOTAVAILABLE for CreateDevice, D3DERR_OUTOFVIDEOMEMORY
// for the creations, D3DERR_INVALIDCALL for the rest.
void InjectD3D8Failure(D3D8Failure what, int skip = 0, HRESULT result = 0, int count = -1);
void ClearD3D8Failures();

struct D3D8Counters {
  int liveObjects = 0;    // Direct3D objects, devices, textures, surfaces, vertex buffers
  int lockRectCalls = 0;  // every LockRect, also refused ones
  int lockRectSucceeded = 0;
  int unlockRectCalls = 0;     // every UnlockRect
  int unlocksWithoutLock = 0;  // UnlockRect of something that was not locked
};
D3D8Counters GetD3D8Counters();
// Zeroes the call counts; the live-object count stays.
void ResetD3D8CallCounters();

}  // namespace platform::testing
