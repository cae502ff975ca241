// The feedback effect: its process-wide record and the routines that create
// the device and its resources, report a failed start, render one
// generation and drive everything from the saver window's messages.
//
// The window procedure, EffectWindowProc, is declared by the shell's seam
// header, shell/effect_seam.h (the shell calls it; it hands on to the
// shell's DismissFilterProc), and defined in window_proc.cpp.
#pragma once

#include "effect/error_table.h"
#include "effect/feedback_math.h"
#include "platform/d3d8.h"
#include "platform/win32.h"

// The flexible vertex format of EffectVertex: position, diffuse colour and
// one pair of texture coordinates, in that order.
constexpr DWORD kEffectVertexFormat = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct EffectState {
  IDirect3D8* direct3d = nullptr;
  IDirect3DDevice8* device = nullptr;
  IDirect3DSurface8* backBuffer = nullptr;  // back buffer 0, taken once at start
  IDirect3DTexture8* feedback[2] = {nullptr, nullptr};
  IDirect3DVertexBuffer8* vertexBuffer = nullptr;
  BOOL ready = 0;      // 1 once InitDevice has succeeded
  INT nextTarget = 0;  // feedback entry that receives the next generation
  INT viewWidth = 0;   // client size from the last size message
  INT viewHeight = 0;
  float time = 0.0f;  // animation clock: generations x timeStep
  float posX = 0.5f;  // position and velocity of the first copy
  float posY = 0.2f;
  float velX = 0.0f;
  float velY = 0.1f;
  static constexpr float timeStep = 0.025f;
  static constexpr float accel = 0.04f;
};

// The effect's one record, as the shell has SaverState.
extern EffectState effectState;

// The saver window's timer: identifier and period in milliseconds.
constexpr UINT_PTR kEffectTimerId = 1;
constexpr UINT kEffectTimerPeriodMs = 16;

// Creates the device, the back-buffer reference, the two feedback textures
// and the vertex buffer for `window`. 0 on success; else reports the
// failing step's code (box with the exit suffix, no close request) and
// returns it, leaving what was made for ReleaseDevice.
HRESULT InitDevice(HWND window);
// Releases, newest first, every object that exists and clears its
// reference. Always 1.
int ReleaseDevice();

// Shows the message for `code` in a box titled "Kaleth" with the suffix and
// icon of `kind` (a ReportKind); after the box, for ReportExit, sends
// WM_CLOSE to `window` when it is not null. Returns `code`.
HRESULT ReportError(HRESULT code, ReportKind kind, HWND window);

// One generation: the backdrop and the four copies of feedback[source] into
// feedback[target], the motion advanced by one step, then the target's mip
// chain rebuilt. source and target are 0 and 1 in some order.
void RenderFeedback(int source, int target);
// The motion of one generation on the record's clock and first copy.
void AdvanceMotion(EffectState* state);
// Sets one of the device's transforms from a matrix of the math routines
// (the same sixteen floats, row by row).
void SetTransformMatrix(IDirect3DDevice8* device, D3DTRANSFORMSTATETYPE which, const Matrix4& m);
