// A device that passes every call on to a real one and writes down the
// calls that tell what a pass did: targets, textures, states, transforms,
// draws. Installed in place of effectState.device after a real start.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/d3d8.h"

struct DeviceCall {
  std::string name;              // "SetRenderTarget", "DrawPrimitive", ...
  const void* object = nullptr;  // the surface, texture or buffer passed
  DWORD a = 0, b = 0, c = 0;     // the numbers passed, in order
  D3DMATRIX matrix{};            // SetTransform only
};

class RecordingDevice final : public IDirect3DDevice8 {
 public:
  explicit RecordingDevice(IDirect3DDevice8* real) : real_(real) {}
  std::vector<DeviceCall> calls;
  IDirect3DDevice8* real() const { return real_; }

  // The record is owned by the test; references go to the real device.
  ULONG AddRef() override { return real_->AddRef(); }
  ULONG Release() override { return real_->Release(); }

  HRESULT GetBackBuffer(UINT i, D3DBACKBUFFER_TYPE t, IDirect3DSurface8** out) override {
    return real_->GetBackBuffer(i, t, out);
  }
  HRESULT CreateTexture(UINT w, UINT h, UINT l, DWORD u, D3DFORMAT f, D3DPOOL p,
                        IDirect3DTexture8** out) override {
    return real_->CreateTexture(w, h, l, u, f, p, out);
  }
  HRESULT CreateVertexBuffer(UINT n, DWORD u, DWORD fvf, D3DPOOL p,
                             IDirect3DVertexBuffer8** out) override {
    return real_->CreateVertexBuffer(n, u, fvf, p, out);
  }
  HRESULT SetRenderTarget(IDirect3DSurface8* target, IDirect3DSurface8* depth) override {
    Log("SetRenderTarget", target, depth != nullptr);
    return real_->SetRenderTarget(target, depth);
  }
  HRESULT GetRenderTarget(IDirect3DSurface8** out) override { return real_->GetRenderTarget(out); }
  HRESULT SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override {
    Log("SetRenderState", nullptr, s, v);
    return real_->SetRenderState(s, v);
  }
  HRESULT GetRenderState(D3DRENDERSTATETYPE s, DWORD* v) override {
    return real_->GetRenderState(s, v);
  }
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE t, DWORD v) override {
    Log("SetTextureStageState", nullptr, stage, t, v);
    return real_->SetTextureStageState(stage, t, v);
  }
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE t, DWORD* v) override {
    return real_->GetTextureStageState(stage, t, v);
  }
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override {
    Log("SetTexture", texture, stage);
    return real_->SetTexture(stage, texture);
  }
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE s, const D3DMATRIX* m) override {
    DeviceCall call{"SetTransform", nullptr, s};
    if (m) call.matrix = *m;
    calls.push_back(call);
    return real_->SetTransform(s, m);
  }
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE s, D3DMATRIX* m) override {
    return real_->GetTransform(s, m);
  }
  HRESULT SetVertexShader(DWORD handle) override {
    Log("SetVertexShader", nullptr, handle);
    return real_->SetVertexShader(handle);
  }
  HRESULT SetStreamSource(UINT n, IDirect3DVertexBuffer8* b, UINT stride) override {
    Log("SetStreamSource", b, n, stride);
    return real_->SetStreamSource(n, b, stride);
  }
  HRESULT BeginScene() override {
    Log("BeginScene");
    return real_->BeginScene();
  }
  HRESULT EndScene() override {
    Log("EndScene");
    return real_->EndScene();
  }
  HRESULT Clear(DWORD n, const D3DRECT* r, DWORD flags, D3DCOLOR colour, float z,
                DWORD s) override {
    Log("Clear", r, n, flags, colour);
    return real_->Clear(n, r, flags, colour, z, s);
  }
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE t, UINT first, UINT count) override {
    Log("DrawPrimitive", nullptr, t, first, count);
    return real_->DrawPrimitive(t, first, count);
  }
  HRESULT Present(const RECT* s, const RECT* d, HWND w, const RGNDATA* r) override {
    Log("Present", nullptr, s != nullptr, d != nullptr, (w != nullptr) | (r != nullptr) << 1);
    return real_->Present(s, d, w, r);
  }

 private:
  void Log(const char* name, const void* object = nullptr, DWORD a = 0, DWORD b = 0, DWORD c = 0) {
    calls.push_back({name, object, a, b, c, {}});
  }
  IDirect3DDevice8* real_;
};

// The device state in force at one draw, gathered from the calls before it:
// what a draw puts where does not depend on the order the states were set in.
struct DrawState {
  DWORD type = 0, firstVertex = 0, primitives = 0;
  const void* target = nullptr;   // the last render target set
  const void* texture = nullptr;  // stage 0
  const void* stream = nullptr;
  DWORD stride = 0;
  DWORD vertexFormat = 0;
  bool inScene = false;
  std::map<DWORD, DWORD> renderStates;  // D3DRS_* -> value
  std::map<DWORD, DWORD> stageStates;   // stage 0's D3DTSS_* -> value
  std::map<DWORD, D3DMATRIX> transforms;
};

// The state at every draw among `calls`, in order, and in `after` the state
// that stays once the calls are done.
inline std::vector<DrawState> DrawsOf(const std::vector<DeviceCall>& calls,
                                      DrawState* after = nullptr) {
  std::vector<DrawState> draws;
  DrawState state;
  for (const DeviceCall& call : calls) {
    if (call.name == "SetRenderTarget") state.target = call.object;
    if (call.name == "SetTexture" && call.a == 0) state.texture = call.object;
    if (call.name == "SetStreamSource" && call.a == 0) {
      state.stream = call.object;
      state.stride = call.b;
    }
    if (call.name == "SetVertexShader") state.vertexFormat = call.a;
    if (call.name == "SetRenderState") state.renderStates[call.a] = call.b;
    if (call.name == "SetTextureStageState" && call.a == 0) state.stageStates[call.b] = call.c;
    if (call.name == "SetTransform") state.transforms[call.a] = call.matrix;
    if (call.name == "BeginScene") state.inScene = true;
    if (call.name == "EndScene") state.inScene = false;
    if (call.name == "DrawPrimitive") {
      DrawState draw = state;
      draw.type = call.a;
      draw.firstVertex = call.b;
      draw.primitives = call.c;
      draws.push_back(draw);
    }
  }
  if (after) *after = state;
  return draws;
}
