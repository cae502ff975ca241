#include <cstring>

#include "effect/effect.h"

EffectState effectState;

namespace {

template <typename T>
void ReleaseAndClear(T** object) {
  if (*object) {
    (*object)->Release();
    *object = nullptr;
  }
}

}  // namespace

HRESULT InitDevice(HWND window) {
  EffectState& e = effectState;
  e.direct3d = Direct3DCreate8(D3D_SDK_VERSION);
  if (!e.direct3d) return ReportError(ErrNoDirect3D, ReportExit, nullptr);

  // Only the desktop's format is used. A failed query leaves the record at
  // zero and the unknown format goes on to the creations below; the first
  // that cannot work with it fails the start there.
  D3DDISPLAYMODE mode;
  std::memset(&mode, 0, sizeof mode);
  e.direct3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);

  // A windowed device: width and height 0 let the back buffer follow the
  // window's client area, in full screen and in the preview alike.
  D3DPRESENT_PARAMETERS parameters;
  std::memset(&parameters, 0, sizeof parameters);
  parameters.BackBufferWidth = 0;
  parameters.BackBufferHeight = 0;
  parameters.BackBufferFormat = mode.Format;
  parameters.BackBufferCount = 1;
  parameters.MultiSampleType = D3DMULTISAMPLE_NONE;
  parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  parameters.hDeviceWindow = window;
  parameters.Windowed = TRUE;
  parameters.EnableAutoDepthStencil = FALSE;
  if (FAILED(e.direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                      D3DCREATE_MIXED_VERTEXPROCESSING, &parameters, &e.device)) ||
      !e.device)
    return ReportError(ErrNoCompatibleDevices, ReportExit, nullptr);

  if (FAILED(e.device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &e.backBuffer)) || !e.backBuffer)
    return ReportError(ErrMediaNotFound, ReportExit, nullptr);

  // Levels 0: the full chain, 1024 down to 1. The contents start as the
  // device leaves them; the first generations grow out of that.
  for (IDirect3DTexture8*& texture : e.feedback)
    if (FAILED(e.device->CreateTexture(kFeedbackSize, kFeedbackSize, 0, D3DUSAGE_RENDERTARGET,
                                       mode.Format, D3DPOOL_DEFAULT, &texture)) ||
        !texture)
      return ReportError(ErrTextureAlloc, ReportExit, nullptr);

  if (FAILED(e.device->CreateVertexBuffer(sizeof kEffectVertices, D3DUSAGE_WRITEONLY,
                                          kEffectVertexFormat, D3DPOOL_MANAGED, &e.vertexBuffer)) ||
      !e.vertexBuffer)
    return ReportError(ErrTextureAlloc, ReportExit, nullptr);

  BYTE* vertices = nullptr;
  if (FAILED(e.vertexBuffer->Lock(0, 0, &vertices, 0)))
    return ReportError(ErrTextureAlloc, ReportExit, nullptr);
  if (!vertices) {
    e.vertexBuffer->Unlock();  // a lock taken is given back, even a useless one
    return ReportError(ErrTextureAlloc, ReportExit, nullptr);
  }
  std::memcpy(vertices, kEffectVertices, sizeof kEffectVertices);
  e.vertexBuffer->Unlock();
  return 0;
}

int ReleaseDevice() {
  // Newest first, so nothing is released while something made from it
  // still holds on to it.
  EffectState& e = effectState;
  ReleaseAndClear(&e.vertexBuffer);
  ReleaseAndClear(&e.feedback[1]);
  ReleaseAndClear(&e.feedback[0]);
  ReleaseAndClear(&e.backBuffer);
  ReleaseAndClear(&e.device);
  ReleaseAndClear(&e.direct3d);
  return 1;
}
