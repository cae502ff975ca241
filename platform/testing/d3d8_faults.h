// Failures to inject into the software Direct3D 8 device, and counters that
// tests read back, for scripting a test desktop. Process-wide; a test that
// injects something clears it again (ClearD3D8Failures) when it is done.
// The device keeps them (platform/d3d8/faults.h); these are the test
// desktop's names for them.
#pragma once

#include "platform/d3d8/faults.h"

namespace platform::testing {

using D3D8Failure = d3d8::Failure;
using D3D8Counters = d3d8::Counters;

// See d3d8::InjectFailure.
inline void InjectD3D8Failure(D3D8Failure what, int skip = 0, HRESULT result = 0, int count = -1) {
  d3d8::InjectFailure(what, skip, result, count);
}
inline void ClearD3D8Failures() {
  d3d8::ClearFailures();
}
inline D3D8Counters GetD3D8Counters() {
  return d3d8::GetCounters();
}
inline void ResetD3D8CallCounters() {
  d3d8::ResetCallCounters();
}

}  // namespace platform::testing
