#include "effect/effect.h"
#include "shell/effect_seam.h"

namespace {

// Shows the generation just rendered on the back buffer: a square as tall
// (or wide) as the window's shorter side, centred, black around it.
void PresentFeedback() {
  EffectState& e = effectState;
  IDirect3DDevice8* device = e.device;

  Matrix4 m;
  const Vector3 eye{0, 0, -1}, at{0, 0, 0}, up{0, 1, 0};
  SetTransformMatrix(device, D3DTS_VIEW, *LookAtMatrixLH(&m, &eye, &at, &up));
  // An empty client area (no size yet, or an empty preview) has no square
  // to show: the frame is then only cleared and presented.
  ViewBounds bounds;
  const bool visible = ScreenViewBounds(e.viewWidth, e.viewHeight, &bounds);
  if (visible)
    SetTransformMatrix(device, D3DTS_PROJECTION,
                       *OrthoMatrixLH(&m, bounds.left, bounds.right, bounds.bottom, bounds.top,
                                      bounds.zNear, bounds.zFar));

  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_COLORVERTEX, TRUE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  device->SetRenderTarget(e.backBuffer, nullptr);
  device->SetTexture(0, e.feedback[e.nextTarget == 0 ? 1 : 0]);
  SetTransformMatrix(device, D3DTS_WORLD, *ScaleMatrix(&m, 1, 1, 1));
  // Vertex format, stream, filters and the additive blend stay as the
  // feedback pass left them; over a black target the blend changes nothing.
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 0.0f, 0);
  if (visible) {
    device->BeginScene();
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, kQuadFirstVertex, 2);
    device->EndScene();
  }
  device->Present(nullptr, nullptr, nullptr, nullptr);
}

// True while InitDevice runs. A failed start shows its message box, and the
// box's modal loop goes on dispatching this window's timer ticks; without
// this guard each of them would start the device again and stack up one
// more box (and one more set of device objects over the first).
bool g_starting = false;

void Tick(HWND window) {
  EffectState& e = effectState;
  if (g_starting) return;
  if (!e.ready) {
    // The first tick only starts the device. A failed start has shown its
    // box already; the timer stops and the window waits for input.
    g_starting = true;
    const HRESULT result = InitDevice(window);
    g_starting = false;
    if (result == 0)
      e.ready = 1;
    else
      KillTimer(window, kEffectTimerId);
    return;
  }
  if (e.nextTarget)
    RenderFeedback(0, 1);
  else
    RenderFeedback(1, 0);
  e.nextTarget = e.nextTarget ? 0 : 1;
  PresentFeedback();
}

}  // namespace

LRESULT CALLBACK EffectWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      SetTimer(window, kEffectTimerId, kEffectTimerPeriodMs, nullptr);
      return 0;
    case WM_DESTROY:
      // Whatever state the effect is in, everything goes; a destroyed
      // window gets no more ticks.
      ReleaseDevice();
      return 0;
    case WM_SIZE:
      // A minimised window keeps the last real size.
      if (wParam != SIZE_MINIMIZED) {
        effectState.viewWidth = static_cast<INT>(LOWORD(lParam));
        effectState.viewHeight = static_cast<INT>(HIWORD(lParam));
      }
      break;
    case WM_ERASEBKGND:
      return 1;  // the frames cover the whole client area
    case WM_TIMER:
      if (wParam == kEffectTimerId) {
        Tick(window);
        return 0;
      }
      break;
    default:
      break;
  }
  return DismissFilterProc(window, message, wParam, lParam);
}
