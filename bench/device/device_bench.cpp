// One frame of the saver's device workload, issued through the device
// interface call for call as the effect issues it: the feedback pass (a
// backdrop fan and five textured additive quads into a 1024x1024 render
// target, then the mip regeneration, which the render target refuses), and
// the screen pass (clear, one textured quad, present) into a back buffer of
// the window's size on the test desktop. Reports processor time per frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "math/matrix.h"
#include "platform/d3d8.h"
#include "platform/d3d8/objects.h"
#include "platform/d3d8/raster/raster_internal.h"
#include "platform/testing/headless_desktop.h"
#include "platform/win32.h"
#include "surface/surface_loading.h"

namespace {

struct Vertex {
  float x, y, z;
  DWORD diffuse;
  float u, v;
};

const Vertex kVertices[17] = {
    {0, 1, 0, 0x00FF00FF, 0, 0},  {1, -1, 0, 0x0000FFFF, 0, 1}, {-1, -1, 0, 0x00FFFF00, 1, 0},
    {-1, 1, 0, 0x00000000, 0, 0}, {1, 1, 0, 0x0000FF00, 1, 0},  {-1, -1, 0, 0x00FF0000, 0, 1},
    {1, -1, 0, 0x000000FF, 1, 1}, {0, 0, 0, 0x00050A0F, 1, 0},  {-1, -1, 0, 0, 0, 0},
    {-1, 0, 0, 0, 0, 0},          {-1, 1, 0, 0, 0, 0},          {0, 1, 0, 0, 0, 0},
    {1, 1, 0, 0, 0, 0},           {1, 0, 0, 0, 0, 0},           {1, -1, 0, 0, 0, 0},
    {0, -1, 0, 0, 0, 0},          {-1, -1, 0, 0, 0, 0},
};

LRESULT CALLBACK BenchWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return DefWindowProcA(w, m, wp, lp);
}

const D3DMATRIX* AsD3D(const Matrix4* m) {
  return reinterpret_cast<const D3DMATRIX*>(m);
}

class Saver {
 public:
  Saver(int width, int height) : desktop_(width, height) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = BenchWindowProc;
    wc.lpszClassName = "KalethBench";
    RegisterClassA(&wc);
    window_ = CreateWindowExA(0, "KalethBench", "bench", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                              nullptr, nullptr, nullptr, nullptr);
    direct3d_ = Direct3DCreate8(D3D_SDK_VERSION);
    D3DDISPLAYMODE mode{};
    direct3d_->GetAdapterDisplayMode(0, &mode);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferFormat = mode.Format;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window_;
    pp.Windowed = TRUE;
    direct3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_MIXED_VERTEXPROCESSING, &pp,
                            &device_);
    device_->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &backBuffer_);
    for (auto& t : feedback_) {
      device_->CreateTexture(1024, 1024, 0, D3DUSAGE_RENDERTARGET, mode.Format, D3DPOOL_DEFAULT,
                             &t);
    }
    device_->CreateVertexBuffer(sizeof(kVertices), D3DUSAGE_WRITEONLY, 0x142, D3DPOOL_MANAGED,
                                &vertexBuffer_);
    BYTE* data = nullptr;
    vertexBuffer_->Lock(0, 0, &data, 0);
    std::memcpy(data, kVertices, sizeof(kVertices));
    vertexBuffer_->Unlock();
    viewWidth_ = width;
    viewHeight_ = height;
  }

  ~Saver() {
    vertexBuffer_->Release();
    feedback_[1]->Release();
    feedback_[0]->Release();
    backBuffer_->Release();
    device_->Release();
    direct3d_->Release();
    DestroyWindow(window_);
  }

  bool ok() const { return device_ != nullptr && feedback_[1] != nullptr; }

  void Frame() {
    const int target = nextTarget_;
    RenderFeedback(1 - target, target);
    nextTarget_ = 1 - nextTarget_;
    ScreenPass(target);
  }

 private:
  DWORD Tint(double t) const {
    const DWORD r = static_cast<DWORD>((std::sin(0.2 * t) * 0.25 + 0.35) * 255);
    const DWORD g = static_cast<DWORD>((std::cos(0.16 * t + 0.34) * 0.18 + 0.23) * 255);
    const DWORD b = static_cast<DWORD>((std::cos(0.31 * t + 0.56) * 0.18 + 0.23) * 255);
    return 0xFF000000u | r << 16 | g << 8 | b;
  }

  void World(float dx, float dy, float angle) {
    Matrix4 s, r, t, rt, w;
    ScaleMatrix(&s, 0.5f, 0.5f, 0.5f);
    RotateZMatrix(&r, angle);
    TranslateMatrix(&t, dx, dy, 0);
    MulMatrix(&w, &s, MulMatrix(&rt, &r, &t));
    device_->SetTransform(D3DTS_WORLD, AsD3D(&w));
  }

  void RenderFeedback(int source, int target) {
    IDirect3DSurface8* level = nullptr;
    feedback_[target]->GetSurfaceLevel(0, &level);
    device_->SetRenderTarget(level, nullptr);
    device_->SetRenderState(D3DRS_ZENABLE, FALSE);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    device_->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    device_->SetTexture(0, feedback_[source]);
    device_->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    device_->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    Matrix4 projection, identity;
    OrthoMatrixLH(&projection, -1, 1, -1, 1, -10, 10);
    ScaleMatrix(&identity, 1, 1, 1);
    device_->SetTransform(D3DTS_PROJECTION, AsD3D(&projection));
    device_->SetTransform(D3DTS_VIEW, AsD3D(&identity));
    device_->BeginScene();
    device_->SetVertexShader(0x142);
    device_->SetStreamSource(0, vertexBuffer_, sizeof(Vertex));
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device_->SetTransform(D3DTS_WORLD, AsD3D(&identity));
    device_->DrawPrimitive(D3DPT_TRIANGLEFAN, 7, 8);

    time_ += 0.025f;
    posX_ += velX_ * 0.025f;
    posY_ += velY_ * 0.025f;
    const float a = 0.04f * 0.025f;
    velX_ += posX_ > 0 ? -a : a;
    velY_ += posY_ > 0 ? -a : a;
    const double t = time_;

    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    device_->SetRenderState(D3DRS_TEXTUREFACTOR, Tint(t));
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    World(posX_, posY_, static_cast<float>(std::sin(0.13 * t) * 0.08726646259971647));
    device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 3, 2);
    device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 3, 2);
    World(static_cast<float>(std::sin(0.23 * t) * 0.3),
          static_cast<float>(std::cos(0.23 * t) * 0.3),
          static_cast<float>(t * 0.03735004599267865));
    device_->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 3, 2);
    const float swing = static_cast<float>(std::sin(0.19 * t + 0.2) * 0.24 - 0.2);
    World(swing, 0.2f, static_cast<float>(t * 6 * 0.017453292519943295));
    device_->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 3, 2);
    World(0.2f, swing, static_cast<float>(t * 6 * 0.017453292519943295));
    device_->SetRenderState(D3DRS_TEXTUREFACTOR, Tint(t));
    device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 3, 2);
    device_->EndScene();
    device_->SetRenderTarget(backBuffer_, nullptr);
    level->Release();
    FilterMipChain(feedback_[target], nullptr, 0, FILTER_BOX);
  }

  void ScreenPass(int shown) {
    Matrix4 view, projection, identity;
    const Vector3 eye{0, 0, -1}, at{0, 0, 0}, up{0, 1, 0};
    LookAtMatrixLH(&view, &eye, &at, &up);
    device_->SetTransform(D3DTS_VIEW, AsD3D(&view));
    const float m = static_cast<float>(viewWidth_ < viewHeight_ ? viewWidth_ : viewHeight_);
    OrthoMatrixLH(&projection, -viewWidth_ / m, viewWidth_ / m, -viewHeight_ / m, viewHeight_ / m,
                  -10, 10);
    device_->SetTransform(D3DTS_PROJECTION, AsD3D(&projection));
    device_->SetRenderState(D3DRS_ZENABLE, FALSE);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    device_->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device_->SetRenderTarget(backBuffer_, nullptr);
    device_->SetTexture(0, feedback_[shown]);
    ScaleMatrix(&identity, 1, 1, 1);
    device_->SetTransform(D3DTS_WORLD, AsD3D(&identity));
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 0, 0);
    device_->BeginScene();
    device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 3, 2);
    device_->EndScene();
    device_->Present(nullptr, nullptr, nullptr, nullptr);
  }

  platform::testing::HeadlessDesktop desktop_;
  HWND window_ = nullptr;
  IDirect3D8* direct3d_ = nullptr;
  IDirect3DDevice8* device_ = nullptr;
  IDirect3DSurface8* backBuffer_ = nullptr;
  IDirect3DTexture8* feedback_[2] = {};
  IDirect3DVertexBuffer8* vertexBuffer_ = nullptr;
  int nextTarget_ = 0;
  int viewWidth_ = 0, viewHeight_ = 0;
  float time_ = 0, posX_ = 0.5f, posY_ = 0.2f, velX_ = 0, velY_ = 0.1f;
};

void FullFrame(benchmark::State& state, raster::Path path) {
  d3d8::SetDefaultRasterPath(path);
  Saver saver(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (!saver.ok()) {
    state.SkipWithError("device could not be created");
    return;
  }
  // A few generations first, so the feedback textures hold a real picture.
  for (int i = 0; i < 8; ++i) saver.Frame();
  for (auto _ : state) saver.Frame();
  d3d8::SetDefaultRasterPath(raster::Path::Fast);
}

void BM_FrameFast(benchmark::State& state) {
  FullFrame(state, raster::Path::Fast);
}
void BM_FrameReference(benchmark::State& state) {
  FullFrame(state, raster::Path::Reference);
}
// The fast path held to its SSE2 kernels, to weigh the AVX2 ones on the same
// machine in the same run.
void BM_FrameSse2Kernels(benchmark::State& state) {
  raster::detail::ForceSse2Kernels(true);
  FullFrame(state, raster::Path::Fast);
  raster::detail::ForceSse2Kernels(false);
}

BENCHMARK(BM_FrameFast)
    ->Args({640, 480})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameReference)->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameSse2Kernels)->Args({1920, 1080})->Unit(benchmark::kMillisecond);

}  // namespace
