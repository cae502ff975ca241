// A test desktop with one window of the program and a device on it, for the
// tests of the device and of the code that loads surfaces through it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "platform/d3d8.h"
#include "platform/d3d8/objects.h"
#include "platform/testing/d3d8_faults.h"
#include "platform/testing/headless_desktop.h"
#include "platform/win32.h"

namespace d3d8_testing {

inline LRESULT CALLBACK PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// The effect's vertex layout: position, diffuse, one texture coordinate.
struct Vertex {
  float x, y, z;
  DWORD diffuse;
  float u, v;
};

// A device on `pp`'s window that draws with `path`; null (and a failed
// check) when it cannot be made.
inline IDirect3DDevice8* CreateDeviceOnPath(IDirect3D8* direct3d, D3DPRESENT_PARAMETERS pp,
                                            raster::Path path) {
  d3d8::SetDefaultRasterPath(path);
  IDirect3DDevice8* device = nullptr;
  EXPECT_EQ(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, pp.hDeviceWindow,
                                   D3DCREATE_MIXED_VERTEXPROCESSING, &pp, &device),
            D3D_OK);
  d3d8::SetDefaultRasterPath(raster::Path::Fast);
  return device;
}

// A managed texture of `side` x `side` 32-bit texels drawn from `rng`.
inline IDirect3DTexture8* MakeNoiseTexture(IDirect3DDevice8* device, UINT side, D3DFORMAT format,
                                           std::mt19937& rng) {
  IDirect3DTexture8* texture = nullptr;
  EXPECT_EQ(device->CreateTexture(side, side, 1, 0, format, D3DPOOL_MANAGED, &texture), D3D_OK);
  if (texture == nullptr) return nullptr;
  D3DLOCKED_RECT locked{};
  EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  for (UINT y = 0; y < side; ++y) {
    auto* row =
        reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
    for (UINT x = 0; x < side; ++x) row[x] = rng();
  }
  texture->UnlockRect(0);
  return texture;
}

class DeviceFixture : public ::testing::Test {
 protected:
  static constexpr int kWindowWidth = 64;
  static constexpr int kWindowHeight = 48;

  void SetUp() override {
    platform::testing::ClearD3D8Failures();
    platform::testing::ResetD3D8CallCounters();
    WNDCLASSA wc{};
    wc.lpfnWndProc = PlainWindowProc;
    wc.lpszClassName = "KalethDeviceTest";
    ASSERT_NE(RegisterClassA(&wc), 0);
    window = CreateWindowExA(0, "KalethDeviceTest", "device test", WS_POPUP | WS_VISIBLE, 0, 0,
                             kWindowWidth, kWindowHeight, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    direct3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(direct3d, nullptr);
    D3DPRESENT_PARAMETERS pp = WindowedParameters();
    ASSERT_EQ(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                     D3DCREATE_MIXED_VERTEXPROCESSING, &pp, &device),
              D3D_OK);
  }

  void TearDown() override {
    if (device != nullptr) device->Release();
    if (direct3d != nullptr) direct3d->Release();
    device = nullptr;
    direct3d = nullptr;
    platform::testing::ClearD3D8Failures();
    // Every object a test made has been released by now.
    EXPECT_EQ(platform::testing::GetD3D8Counters().liveObjects, 0);
    if (window != nullptr) DestroyWindow(window);
  }

  D3DPRESENT_PARAMETERS WindowedParameters() const {
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window;
    pp.Windowed = TRUE;
    return pp;
  }

  IDirect3DTexture8* MakeTexture(UINT w, UINT h, UINT levels, D3DFORMAT format,
                                 D3DPOOL pool = D3DPOOL_MANAGED, DWORD usage = 0) {
    IDirect3DTexture8* t = nullptr;
    EXPECT_EQ(device->CreateTexture(w, h, levels, usage, format, pool, &t), D3D_OK);
    return t;
  }

  platform::testing::HeadlessDesktop desktop;
  HWND window = nullptr;
  IDirect3D8* direct3d = nullptr;
  IDirect3DDevice8* device = nullptr;
};

}  // namespace d3d8_testing
