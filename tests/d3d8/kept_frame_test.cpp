// The screen pass drawn again and again into memory that keeps what the
// device drew there (the display's alternating frames, or the device's own
// back buffer): what a frame shows is exactly what a device that fills
// every clear in full shows, whatever happened to the memory in between.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/headless/headless_backend.h"
#include "tests/d3d8/device_fixture.h"

namespace {

using d3d8_testing::DeviceFixture;
using d3d8_testing::Vertex;

// What happens to the back buffer or the window after the last frame was
// presented and before this one is drawn.
enum class Before {
  Nothing,
  ClearARectangle,
  ClearAllInAnotherColour,  // then the frame's own clear: this one is filled in full
  DrawATriangle,
  AnotherFrameShown,
  Resize
};

// One frame: the window resized to `width` x `height` first (for Resize),
// then a clear to `clear` and one textured quad from (left, top) to
// (right, bottom) in clip space.
struct Frame {
  const char* what;
  Before before;
  float left, top, right, bottom;
  D3DCOLOR clear;
  int width = 0, height = 0;
};

constexpr float kSquare = 0.75f;  // 48 of 64 pixels across: the square of a 64x48 window

const Frame kFrames[] = {
    {"first", Before::Nothing, -kSquare, 1, kSquare, -1, 0},
    {"the same", Before::Nothing, -kSquare, 1, kSquare, -1, 0},
    {"the same, in memory drawn before", Before::Nothing, -kSquare, 1, kSquare, -1, 0},
    {"the same once more", Before::Nothing, -kSquare, 1, kSquare, -1, 0},
    {"narrower", Before::Nothing, -0.5f, 1, 0.5f, -1, 0},
    {"narrower still", Before::Nothing, -0.25f, 1, 0.25f, -1, 0},
    {"wide again", Before::Nothing, -kSquare, 1, kSquare, -1, 0},
    {"moved and shorter", Before::Nothing, -0.2f, 0.6f, 0.9f, -0.8f, 0},
    {"moved back", Before::Nothing, -kSquare, 1, kSquare, -1, 0},
    {"another colour", Before::Nothing, -kSquare, 1, kSquare, -1, 0x00336699},
    {"black again", Before::Nothing, -kSquare, 1, kSquare, -1, 0},
    {"the same", Before::Nothing, -kSquare, 1, kSquare, -1, 0},
    {"after a clear of a rectangle in a bar", Before::ClearARectangle, -kSquare, 1, kSquare, -1, 0},
    {"the same", Before::Nothing, -kSquare, 1, kSquare, -1, 0},
    {"after a triangle drawn over a bar", Before::DrawATriangle, -kSquare, 1, kSquare, -1, 0},
    {"the same", Before::Nothing, -kSquare, 1, kSquare, -1, 0},
    {"after a clear of everything in another colour", Before::ClearAllInAnotherColour, -kSquare, 1,
     kSquare, -1, 0},
    {"the same", Before::Nothing, -kSquare, 1, kSquare, -1, 0},
    {"after a frame shown by someone else", Before::AnotherFrameShown, -kSquare, 1, kSquare, -1, 0},
    {"the same", Before::Nothing, -kSquare, 1, kSquare, -1, 0},
    {"the same", Before::Nothing, -kSquare, 1, kSquare, -1, 0},
    // Not black, so that memory zeroed by a resize does not hold the colour
    // by chance.
    {"grey", Before::Nothing, -kSquare, 1, kSquare, -1, 0x00808080},
    {"grey again", Before::Nothing, -kSquare, 1, kSquare, -1, 0x00808080},
    {"the window shrank", Before::Resize, -kSquare, 1, kSquare, -1, 0x00808080, 48, 40},
    {"at the smaller size", Before::Nothing, -kSquare, 1, kSquare, -1, 0x00808080},
    {"at the smaller size again", Before::Nothing, -kSquare, 1, kSquare, -1, 0x00808080},
    {"the window grew back", Before::Resize, -kSquare, 1, kSquare, -1, 0x00808080, 64, 48},
    {"at the first size", Before::Nothing, -kSquare, 1, kSquare, -1, 0x00808080},
    {"at the first size again", Before::Nothing, -kSquare, 1, kSquare, -1, 0x00808080},
    {"and once more", Before::Nothing, -kSquare, 1, kSquare, -1, 0x00808080},
};

// Vertices 0-3: the quad (rewritten each frame); 4-6: a triangle in the
// left bar.
constexpr UINT kVertexCount = 7;

void WriteVertices(IDirect3DVertexBuffer8* vb, const Frame& frame) {
  const Vertex v[kVertexCount] = {
      {frame.left, frame.top, 0, 0xFFFFFFFF, 0, 0},
      {frame.right, frame.top, 0, 0xFFFFFFFF, 1, 0},
      {frame.left, frame.bottom, 0, 0xFFFFFFFF, 0, 1},
      {frame.right, frame.bottom, 0, 0xFFFFFFFF, 1, 1},
      {-1, 0.9f, 0, 0xFF00FF00, 0.3f, 0.1f},
      {-0.8f, 0.9f, 0, 0xFF00FF00, 0.7f, 0.2f},
      {-1, -0.9f, 0, 0xFF00FF00, 0.5f, 0.9f},
  };
  BYTE* data = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
  std::memcpy(data, v, sizeof(v));
  vb->Unlock();
}

// Every frame of kFrames as presented, by a device made with `pp` that
// draws with `path` (the reference path fills every clear at once).
std::vector<std::vector<std::uint32_t>> RenderFrames(platform::testing::HeadlessDesktop& desktop,
                                                     IDirect3D8* direct3d, D3DPRESENT_PARAMETERS pp,
                                                     raster::Path path) {
  std::vector<std::vector<std::uint32_t>> frames;
  IDirect3DDevice8* device = d3d8_testing::CreateDeviceOnPath(direct3d, pp, path);
  if (device == nullptr) return frames;
  IDirect3DVertexBuffer8* vb = nullptr;
  EXPECT_EQ(
      device->CreateVertexBuffer(kVertexCount * sizeof(Vertex), 0, 0x142, D3DPOOL_MANAGED, &vb),
      D3D_OK);
  std::mt19937 rng(14);
  IDirect3DTexture8* texture = d3d8_testing::MakeNoiseTexture(device, 8, D3DFMT_X8R8G8B8, rng);
  device->SetVertexShader(0x142);
  device->SetStreamSource(0, vb, sizeof(Vertex));
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
  device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  device->SetTexture(0, texture);

  for (const Frame& frame : kFrames) {
    WriteVertices(vb, frame);
    switch (frame.before) {
      case Before::Nothing:
        break;
      case Before::ClearARectangle: {
        const D3DRECT inBar = {1, 2, 5, 30};
        device->Clear(1, &inBar, D3DCLEAR_TARGET, 0x00FF0000, 0, 0);
        break;
      }
      case Before::ClearAllInAnotherColour:
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00FFFF00, 0, 0);
        break;
      case Before::DrawATriangle:
        device->BeginScene();
        device->DrawPrimitive(D3DPT_TRIANGLELIST, 4, 1);
        device->EndScene();
        break;
      case Before::AnotherFrameShown: {
        // Shown without the device, by a copy into the display's memory.
        RECT client{};
        GetClientRect(pp.hDeviceWindow, &client);
        std::vector<std::uint32_t> noise(static_cast<size_t>(client.right * client.bottom));
        for (std::uint32_t& p : noise) p = rng();
        desktop.Backend().Present(platform::ToNative(pp.hDeviceWindow), noise.data(), client.right,
                                  client.bottom, client.right * 4);
        break;
      }
      case Before::Resize: {
        desktop.ResizeWindowAt(desktop.Now(), pp.hDeviceWindow, frame.width, frame.height);
        MSG msg{};
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        break;
      }
    }
    device->Clear(0, nullptr, D3DCLEAR_TARGET, frame.clear, 0, 0);
    device->BeginScene();
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    device->EndScene();
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const platform::testing::PresentedFrame* shown = desktop.LastFrame();
    frames.push_back(shown != nullptr ? shown->pixels : std::vector<std::uint32_t>{});
  }
  device->SetTexture(0, nullptr);
  device->SetStreamSource(0, nullptr, 0);
  texture->Release();
  vb->Release();
  device->Release();
  return frames;
}

// A device that may discard its back buffer draws into the display's frames,
// which the test desktop lends in turn (two of them); one that copies draws
// into its own back buffer.
TEST_F(DeviceFixture, FramesInKeptMemoryEqualFramesFilledInFull) {
  device->Release();
  device = nullptr;
  for (D3DSWAPEFFECT effect : {D3DSWAPEFFECT_DISCARD, D3DSWAPEFFECT_COPY}) {
    D3DPRESENT_PARAMETERS pp = WindowedParameters();
    pp.SwapEffect = effect;
    const auto fast = RenderFrames(desktop, direct3d, pp, raster::Path::Fast);
    const auto reference = RenderFrames(desktop, direct3d, pp, raster::Path::Reference);
    ASSERT_EQ(fast.size(), std::size(kFrames));
    ASSERT_EQ(reference.size(), std::size(kFrames));
    for (size_t i = 0; i < std::size(kFrames); ++i) {
      ASSERT_FALSE(fast[i].empty()) << kFrames[i].what;
      EXPECT_EQ(fast[i], reference[i])
          << "frame " << i << ", " << kFrames[i].what << ", swap effect " << effect;
    }
  }
}

}  // namespace
