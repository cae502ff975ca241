// The Direct3D 8 objects on the test desktop: creation, pools and locks of
// every format, references, injected failures, drawing and presenting.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "math/matrix.h"
#include "platform/d3d8/objects.h"
#include "tests/d3d8/device_fixture.h"
#include "tests/d3d8/kernel_sets.h"
#include "tests/support/sweep_seeds.h"

namespace {

using d3d8_testing::DeviceFixture;
using d3d8_testing::KernelSet;
using d3d8_testing::KernelSetName;
using d3d8_testing::KernelSetScope;
using d3d8_testing::Vertex;
using platform::testing::D3D8Failure;
using platform::testing::GetD3D8Counters;
using platform::testing::InjectD3D8Failure;

// How each format is stored: bytes per unit and the unit's size in pixels.
struct FormatLayout {
  D3DFORMAT format;
  // unitBytes is the size of one storage unit. unitWidth x unitHeight are the pixels that unit
  // covers: 1 x 1 for the plain formats, 2 x 1 for the UYVY and YUY2 pairs, 4 x 4 for the DXT
  // blocks.
  UINT unitBytes, unitWidth, unitHeight;
};
// The formats the lock test walks through. Each row's unit sizes give that test its expected
// minimum pitch, level size and rectangle offsets.
const FormatLayout kFormats[] = {
    {D3DFMT_R8G8B8, 3, 1, 1},    {D3DFMT_A8R8G8B8, 4, 1, 1}, {D3DFMT_X8R8G8B8, 4, 1, 1},
    {D3DFMT_R5G6B5, 2, 1, 1},    {D3DFMT_X1R5G5B5, 2, 1, 1}, {D3DFMT_A1R5G5B5, 2, 1, 1},
    {D3DFMT_A4R4G4B4, 2, 1, 1},  {D3DFMT_R3G3B2, 1, 1, 1},   {D3DFMT_A8, 1, 1, 1},
    {D3DFMT_A8R3G3B2, 2, 1, 1},  {D3DFMT_X4R4G4B4, 2, 1, 1}, {D3DFMT_A8P8, 2, 1, 1},
    {D3DFMT_P8, 1, 1, 1},        {D3DFMT_L8, 1, 1, 1},       {D3DFMT_A8L8, 2, 1, 1},
    {D3DFMT_A4L4, 1, 1, 1},      {D3DFMT_V8U8, 2, 1, 1},     {D3DFMT_L6V5U5, 2, 1, 1},
    {D3DFMT_X8L8V8U8, 4, 1, 1},  {D3DFMT_Q8W8V8U8, 4, 1, 1}, {D3DFMT_V16U16, 4, 1, 1},
    {D3DFMT_W11V11U10, 4, 1, 1}, {D3DFMT_UYVY, 4, 2, 1},     {D3DFMT_YUY2, 4, 2, 1},
    {D3DFMT_DXT1, 8, 4, 4},      {D3DFMT_DXT2, 16, 4, 4},    {D3DFMT_DXT3, 16, 4, 4},
    {D3DFMT_DXT4, 16, 4, 4},     {D3DFMT_DXT5, 16, 4, 4},
};

// No fixture is used, so this test sets up its own desktop. A version number of 119 gets no object
// and 120 gets one.
TEST(Direct3DCreate, VersionAndMissingRuntime) {
  platform::testing::HeadlessDesktop desktop;
  platform::testing::ClearD3D8Failures();
  EXPECT_EQ(Direct3DCreate8(119), nullptr);
  IDirect3D8* d3d = Direct3DCreate8(120);
  ASSERT_NE(d3d, nullptr);
  D3DDISPLAYMODE mode{};
  // Adapter 0 reports a 1024 x 768 X8R8G8B8 mode, and adapter 1 does not exist.
  EXPECT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
  EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
  EXPECT_EQ(mode.Width, 1024u);
  EXPECT_EQ(mode.Height, 768u);
  EXPECT_EQ(d3d->GetAdapterDisplayMode(1, &mode), D3DERR_INVALIDCALL);
  // Release returns the count that remains. 0 means the object is gone, which the live-object
  // check at the end confirms.
  EXPECT_EQ(d3d->Release(), 0u);

  // With the runtime made to look absent, even the accepted version gets nothing. The failures are
  // cleared before the count is checked.
  InjectD3D8Failure(D3D8Failure::NoRuntime);
  EXPECT_EQ(Direct3DCreate8(120), nullptr);
  platform::testing::ClearD3D8Failures();
  EXPECT_EQ(GetD3D8Counters().liveObjects, 0);
}

// The back buffer takes the size of the window's client area and the format from the present
// parameters. It lives in the default pool and refuses locks.
TEST_F(DeviceFixture, BackBufferTakesTheClientSize) {
  RECT client{};
  ASSERT_TRUE(GetClientRect(window, &client));
  IDirect3DSurface8* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(back->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Width, static_cast<UINT>(client.right - client.left));
  EXPECT_EQ(desc.Height, static_cast<UINT>(client.bottom - client.top));
  EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
  EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
  D3DLOCKED_RECT locked{};
  EXPECT_EQ(back->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL);
  // BackBufferCount is 1, so index 0 is the only back buffer, and index 1 is refused.
  EXPECT_EQ(device->GetBackBuffer(1, D3DBACKBUFFER_TYPE_MONO, &back), D3DERR_INVALIDCALL);
  back->Release();

  // As this test and the later ones use it, the call skips 0 calls and fails the next one with
  // D3DERR_NOTAVAILABLE, for a single call.
  InjectD3D8Failure(D3D8Failure::GetBackBuffer, 0, D3DERR_NOTAVAILABLE, 1);
  IDirect3DSurface8* none = nullptr;
  EXPECT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &none), D3DERR_NOTAVAILABLE);
  // A failed call writes null to its out parameter rather than leaving it untouched.
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);  // once only
  back->Release();
}

// Each case changes one field of a working windowed parameter set. Features the device lacks (full
// screen, a depth buffer) give D3DERR_NOTAVAILABLE. Values it will not take give
// D3DERR_INVALIDCALL.
TEST_F(DeviceFixture, CreateDeviceRefusals) {
  struct Case {
    const char* name;
    void (*change)(D3DPRESENT_PARAMETERS*);
    HRESULT expected;
  };
  // The "no such window" case keeps the valid focus window argument. Its refusal therefore comes
  // from hDeviceWindow alone.
  const Case cases[] = {
      {"full screen", [](D3DPRESENT_PARAMETERS* p) { p->Windowed = FALSE; }, D3DERR_NOTAVAILABLE},
      {"depth buffer", [](D3DPRESENT_PARAMETERS* p) { p->EnableAutoDepthStencil = TRUE; },
       D3DERR_NOTAVAILABLE},
      {"two back buffers", [](D3DPRESENT_PARAMETERS* p) { p->BackBufferCount = 2; },
       D3DERR_INVALIDCALL},
      {"16-bit back buffer", [](D3DPRESENT_PARAMETERS* p) { p->BackBufferFormat = D3DFMT_R5G6B5; },
       D3DERR_INVALIDCALL},
      {"no such window",
       [](D3DPRESENT_PARAMETERS* p) { p->hDeviceWindow = reinterpret_cast<HWND>(0x7777); },
       D3DERR_INVALIDCALL},
  };
  // The live count is taken first, so the checks below can show that no refused creation left an
  // object behind.
  const int live = GetD3D8Counters().liveObjects;
  for (const Case& c : cases) {
    D3DPRESENT_PARAMETERS pp = WindowedParameters();
    c.change(&pp);
    IDirect3DDevice8* other = nullptr;
    EXPECT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_MIXED_VERTEXPROCESSING,
                                     &pp, &other),
              c.expected)
        << c.name;
    EXPECT_EQ(other, nullptr) << c.name;
  }
  D3DPRESENT_PARAMETERS pp = WindowedParameters();
  IDirect3DDevice8* other = nullptr;
  // An injected CreateDevice failure with the default arguments fails the next creation with
  // D3DERR_NOTAVAILABLE.
  InjectD3D8Failure(D3D8Failure::CreateDevice);
  EXPECT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_MIXED_VERTEXPROCESSING, &pp,
                                   &other),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(GetD3D8Counters().liveObjects, live);
}

// Each level halves both sides, rounding down and stopping at 1. levels 0 asks for the whole
// chain: 1024 gives 11 levels; 8 x 2 gives 8x2, 4x1, 2x1, 1x1; 13 x 10 gives 13x10, 6x5, 3x2, 1x1.
TEST_F(DeviceFixture, TextureLevelsAndSizes) {
  struct Case {
    UINT width, height, levels;
    UINT expectedLevels;
    UINT lastWidth, lastHeight;
  };
  const Case cases[] = {
      {1024, 1024, 0, 11, 1, 1},      {8, 2, 0, 4, 1, 1},   {13, 10, 0, 4, 1, 1},
      {1024, 1024, 1, 1, 1024, 1024}, {16, 16, 3, 3, 4, 4}, {1, 1, 0, 1, 1, 1},
  };
  for (const Case& c : cases) {
    IDirect3DTexture8* t = MakeTexture(c.width, c.height, c.levels, D3DFMT_X8R8G8B8,
                                       D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetLevelCount(), c.expectedLevels);
    D3DSURFACE_DESC desc{};
    // The last level is expectedLevels - 1. The index just past it is refused, so the count has no
    // slack at either end.
    ASSERT_EQ(t->GetLevelDesc(c.expectedLevels - 1, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, c.lastWidth);
    EXPECT_EQ(desc.Height, c.lastHeight);
    // The usage flag given at creation is reported on the last level too, not only on level 0.
    EXPECT_EQ(desc.Usage, D3DUSAGE_RENDERTARGET);
    EXPECT_EQ(t->GetLevelDesc(c.expectedLevels, &desc), D3DERR_INVALIDCALL);
    t->Release();
  }
}

// Each case breaks exactly one rule and must be refused with D3DERR_INVALIDCALL and a null
// texture. "too many levels" asks 5 of an 8 x 8 texture, whose chain has only 4 levels (8, 4, 2,
// 1).
TEST_F(DeviceFixture, CreateTextureRefusals) {
  struct Case {
    const char* name;
    UINT width, height, levels;
    DWORD usage;
    D3DFORMAT format;
    D3DPOOL pool;
  };
  const Case cases[] = {
      {"zero width", 0, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
      {"too many levels", 8, 8, 5, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
      {"unknown format", 8, 8, 1, 0, D3DFMT_D16, D3DPOOL_MANAGED},
      {"render target in managed pool", 8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
       D3DPOOL_MANAGED},
      {"render target of DXT1", 8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_DXT1, D3DPOOL_DEFAULT},
      {"unknown pool", 8, 8, 1, 0, D3DFMT_A8R8G8B8, static_cast<D3DPOOL>(7)},
      {"too wide", 8192, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
  };
  for (const Case& c : cases) {
    IDirect3DTexture8* t = nullptr;
    EXPECT_EQ(device->CreateTexture(c.width, c.height, c.levels, c.usage, c.format, c.pool, &t),
              D3DERR_INVALIDCALL)
        << c.name;
    EXPECT_EQ(t, nullptr) << c.name;
  }
  // The second creation fails, the third goes through again.
  InjectD3D8Failure(D3D8Failure::CreateTexture, 1, 0, 1);
  // The arguments (1, 0, 1) let this first creation through.
  IDirect3DTexture8* first = MakeTexture(8, 8, 0, D3DFMT_X8R8G8B8);
  IDirect3DTexture8* second = nullptr;
  // An error code of 0 in the injection gives this kind's own failure, D3DERR_OUTOFVIDEOMEMORY.
  // The out pointer stays null.
  EXPECT_EQ(device->CreateTexture(8, 8, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &second),
            D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(second, nullptr);
  IDirect3DTexture8* third = MakeTexture(8, 8, 0, D3DFMT_X8R8G8B8);
  first->Release();
  third->Release();
}

// Every format locks whole in the managed and system-memory pools, on every
// level, with a pitch that holds a row of its storage units; the block and
// pair formats lock on aligned rectangles only.
TEST_F(DeviceFixture, EveryFormatLocksWithItsStorageLayout) {
  // The 13 x 10 full chain (13x10, 6x5, 3x2, 1x1) has odd sides that end partway through pairs and
  // blocks. The rounding-up below is therefore exercised on every level.
  for (const FormatLayout& f : kFormats) {
    for (D3DPOOL pool : {D3DPOOL_MANAGED, D3DPOOL_SYSTEMMEM}) {
      IDirect3DTexture8* t = MakeTexture(13, 10, 0, f.format, pool);
      ASSERT_NE(t, nullptr) << f.format;
      for (UINT level = 0; level < t->GetLevelCount(); ++level) {
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(t->GetLevelDesc(level, &desc), D3D_OK);
        // Partial units round up. For DXT1 at 13 x 10 that gives 4 blocks across and 3 block rows,
        // so the pitch must be at least 32 bytes. For UYVY it gives 7 pairs, at least 28 bytes.
        const UINT unitsAcross = (desc.Width + f.unitWidth - 1) / f.unitWidth;
        const UINT unitRows = (desc.Height + f.unitHeight - 1) / f.unitHeight;
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(t->LockRect(level, &locked, nullptr, 0), D3D_OK) << f.format << " " << level;
        ASSERT_GE(static_cast<UINT>(locked.Pitch), unitsAcross * f.unitBytes);
        // Size counts whole unit rows at the lock's pitch, including any padding past the last
        // unit of a row.
        EXPECT_EQ(desc.Size, static_cast<UINT>(locked.Pitch) * unitRows);
        // Writing every byte of every unit row must stay inside the storage.
        for (UINT row = 0; row < unitRows; ++row) {
          std::memset(static_cast<BYTE*>(locked.pBits) + row * static_cast<UINT>(locked.Pitch),
                      0x5A, unitsAcross * f.unitBytes);
        }
        // A level that is already locked refuses a second lock. Each unlock undoes exactly one
        // lock, so the second unlock is refused.
        EXPECT_EQ(t->LockRect(level, &locked, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
        EXPECT_EQ(t->UnlockRect(level), D3D_OK);
        EXPECT_EQ(t->UnlockRect(level), D3DERR_INVALIDCALL);
      }
      // Rectangles on level 0 (13 x 10).
      D3DLOCKED_RECT whole{};
      // This read-only whole lock is needed only for its pointer and pitch. They serve as the base
      // address that the rectangle lock is measured against.
      ASSERT_EQ(t->LockRect(0, &whole, nullptr, D3DLOCK_READONLY), D3D_OK);
      ASSERT_EQ(t->UnlockRect(0), D3D_OK);
      // The left and top edges fall on unit boundaries: (3, 5) for plain formats, (2, 1) for pairs
      // and (4, 4) for blocks. The right and bottom edges are the surface's own, so they may end
      // partway through a unit.
      const RECT aligned{static_cast<LONG>(f.unitWidth == 1 ? 3 : f.unitWidth),
                         static_cast<LONG>(f.unitHeight == 1 ? 5 : f.unitHeight), 13, 10};
      D3DLOCKED_RECT part{};
      ASSERT_EQ(t->LockRect(0, &part, &aligned, 0), D3D_OK) << f.format;
      EXPECT_EQ(part.Pitch, whole.Pitch);
      // The offset is the unit rows above times the pitch, plus the units to the left times
      // unitBytes. For DXT1, top 4 and left 4 give pitch + 8. For UYVY, top 1 and left 2 give
      // pitch + 4. For A8R8G8B8, they give 5 * pitch + 12.
      EXPECT_EQ(
          static_cast<BYTE*>(part.pBits) - static_cast<BYTE*>(whole.pBits),
          (aligned.top / static_cast<LONG>(f.unitHeight)) * whole.Pitch +
              (aligned.left / static_cast<LONG>(f.unitWidth)) * static_cast<LONG>(f.unitBytes));
      ASSERT_EQ(t->UnlockRect(0), D3D_OK);
      struct Bad {
        RECT rect;
        bool onlyForUnits;  // refused only where a storage unit is more than a pixel
      };
      // {1, 1, 3, 3} is accepted by one-pixel formats but cuts through pairs and blocks. The other
      // three are refused for every format: 14 is past the width of 13, left comes after right,
      // and the left edge is negative.
      const Bad bad[] = {{{1, 1, 3, 3}, true},    // cuts through pairs and blocks
                         {{0, 0, 14, 4}, false},  // wider than the surface
                         {{4, 4, 2, 8}, false},   // left after right
                         {{-1, 0, 4, 4}, false}};
      for (const Bad& b : bad) {
        // Every pair and block format has unitWidth above 1, so this test alone tells them apart
        // from the plain formats.
        const bool refused = !b.onlyForUnits || f.unitWidth > 1;
        const HRESULT hr = t->LockRect(0, &part, &b.rect, 0);
        EXPECT_EQ(hr, refused ? D3DERR_INVALIDCALL : D3D_OK) << f.format << " " << b.rect.left;
        // Only a lock that succeeded is undone. Unlocking after a refusal would count as an unlock
        // without a lock.
        if (hr == D3D_OK) t->UnlockRect(0);
      }
      t->Release();
    }
  }
}

// Render targets in the default pool refuse every lock, even a read-only one. This holds both
// through a level surface (level 2, 4 x 4) and through the texture itself.
TEST_F(DeviceFixture, RenderTargetTexturesDoNotLock) {
  IDirect3DTexture8* t =
      MakeTexture(16, 16, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
  IDirect3DSurface8* level = nullptr;
  ASSERT_EQ(t->GetSurfaceLevel(2, &level), D3D_OK);
  D3DLOCKED_RECT locked{};
  EXPECT_EQ(level->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3DERR_INVALIDCALL);
  EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
  level->Release();
  t->Release();
}

// The arguments (1, E_FAIL) let the first lock through and fail the second with E_FAIL.
TEST_F(DeviceFixture, InjectedLockFailureHandsOutNothing) {
  IDirect3DTexture8* t = MakeTexture(8, 8, 1, D3DFMT_A8R8G8B8);
  InjectD3D8Failure(D3D8Failure::LockRect, 1, E_FAIL);
  D3DLOCKED_RECT locked{};
  EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
  EXPECT_EQ(t->UnlockRect(0), D3D_OK);
  D3DLOCKED_RECT failed{};
  EXPECT_EQ(t->LockRect(0, &failed, nullptr, 0), E_FAIL);
  // The failed lock hands out a null pointer, not stale memory.
  EXPECT_EQ(failed.pBits, nullptr);
  EXPECT_EQ(t->UnlockRect(0), D3DERR_INVALIDCALL);  // the failed lock left nothing locked
  // The fixture reset the counters in SetUp, so the refused unlock above is the only one counted.
  EXPECT_EQ(GetD3D8Counters().unlocksWithoutLock, 1);
  t->Release();
}

// The buffer is 408 bytes with FVF 0x142, the vertex code that every buffer and SetVertexShader
// call in this file uses.
TEST_F(DeviceFixture, VertexBufferLocksWholeAndInjectedFailures) {
  IDirect3DVertexBuffer8* vb = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(408, D3DUSAGE_WRITEONLY, 0x142, D3DPOOL_MANAGED, &vb),
            D3D_OK);
  BYTE* data = nullptr;
  // Offset 0 with size 0 locks the whole buffer, so all 408 bytes may be written.
  ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
  std::memset(data, 0xAB, 408);
  EXPECT_EQ(vb->Unlock(), D3D_OK);
  EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);
  // A range of 400..416 runs past the 408-byte end, so it is refused rather than shortened.
  EXPECT_EQ(vb->Lock(400, 16, &data, 0), D3DERR_INVALIDCALL);
  D3DVERTEXBUFFER_DESC desc{};
  ASSERT_EQ(vb->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Size, 408u);
  EXPECT_EQ(desc.FVF, 0x142u);

  // An injected vertex buffer lock failure gives D3DERR_INVALIDCALL and a null data pointer.
  InjectD3D8Failure(D3D8Failure::LockVertexBuffer);
  BYTE* none = nullptr;
  EXPECT_EQ(vb->Lock(0, 0, &none, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(none, nullptr);
  vb->Release();

  // An injected creation failure gives D3DERR_OUTOFVIDEOMEMORY and no buffer.
  InjectD3D8Failure(D3D8Failure::CreateVertexBuffer);
  IDirect3DVertexBuffer8* refused = nullptr;
  EXPECT_EQ(device->CreateVertexBuffer(408, D3DUSAGE_WRITEONLY, 0x142, D3DPOOL_MANAGED, &refused),
            D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(refused, nullptr);
}

// A level surface counts as a reference to its texture, and the device keeps
// what is bound to it alive until it lets go.
TEST_F(DeviceFixture, ReferencesKeepObjectsAlive) {
  // Counts are compared with this baseline, because the fixture's own device and Direct3D object
  // are already alive.
  const int base = GetD3D8Counters().liveObjects;
  IDirect3DTexture8* t =
      MakeTexture(8, 8, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
  IDirect3DSurface8* level = nullptr;
  ASSERT_EQ(t->GetSurfaceLevel(1, &level), D3D_OK);
  // The count left after Release is 1, because the level surface still holds the texture.
  EXPECT_EQ(t->Release(), 1u);  // the level still holds it
  D3DSURFACE_DESC desc{};
  EXPECT_EQ(level->GetDesc(&desc), D3D_OK);
  // Level 1 of an 8-wide texture is 4 wide.
  EXPECT_EQ(desc.Width, 4u);
  ASSERT_EQ(device->SetRenderTarget(level, nullptr), D3D_OK);
  // SetRenderTarget took a reference of its own, so the level survives this Release. The texture
  // and its level stay one object above the baseline.
  EXPECT_EQ(level->Release(), 1u);  // the device renders into it
  EXPECT_EQ(GetD3D8Counters().liveObjects, base + 1);
  IDirect3DSurface8* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  // Switching the target back to the back buffer drops the device's hold. This frees everything
  // this test made, bringing the count back to the baseline.
  ASSERT_EQ(device->SetRenderTarget(back, nullptr), D3D_OK);
  back->Release();
  EXPECT_EQ(GetD3D8Counters().liveObjects, base);
}

// A level of a managed texture was not made as a render target, and a null target is refused
// outright.
TEST_F(DeviceFixture, SetRenderTargetRefusesWhatIsNoRenderTarget) {
  IDirect3DTexture8* managed = MakeTexture(8, 8, 1, D3DFMT_X8R8G8B8);
  IDirect3DSurface8* level = nullptr;
  ASSERT_EQ(managed->GetSurfaceLevel(0, &level), D3D_OK);
  EXPECT_EQ(device->SetRenderTarget(level, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->SetRenderTarget(nullptr, nullptr), D3DERR_INVALIDCALL);
  level->Release();
  managed->Release();
}

// Four strip vertices cover the -1..1 square as two triangles. Texture coordinate (0, 0) sits at
// the top-left corner (y = 1). The caller owns the one reference that is returned.
IDirect3DVertexBuffer8* MakeQuad(IDirect3DDevice8* device) {
  const Vertex quad[] = {{-1, 1, 0, 0xFF000000, 0, 0},
                         {1, 1, 0, 0xFF00FF00, 1, 0},
                         {-1, -1, 0, 0xFFFF0000, 0, 1},
                         {1, -1, 0, 0xFF0000FF, 1, 1}};
  IDirect3DVertexBuffer8* vb = nullptr;
  EXPECT_EQ(
      device->CreateVertexBuffer(sizeof(quad), D3DUSAGE_WRITEONLY, 0x142, D3DPOOL_MANAGED, &vb),
      D3D_OK);
  BYTE* data = nullptr;
  EXPECT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
  std::memcpy(data, quad, sizeof(quad));
  vb->Unlock();
  return vb;
}

// Copies the bytes of the matrix as they lie in memory, so Matrix4's sixteen floats must be stored
// in D3DMATRIX's order.
D3DMATRIX ToD3D(const Matrix4& m) {
  D3DMATRIX d;
  std::memcpy(&d, &m, sizeof(d));
  return d;
}

// What one device made, another refuses: its waiting draws would not be
// finished by a lock of the other's resources.
TEST_F(DeviceFixture, ResourcesOfAnotherDeviceAreRefused) {
  // A second device on the same window owns the buffer and the render target used below.
  IDirect3DDevice8* other = nullptr;
  D3DPRESENT_PARAMETERS pp = WindowedParameters();
  ASSERT_EQ(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                   D3DCREATE_MIXED_VERTEXPROCESSING, &pp, &other),
            D3D_OK);
  IDirect3DVertexBuffer8* vb = MakeQuad(other);
  IDirect3DTexture8* target = nullptr;
  ASSERT_EQ(other->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                 &target),
            D3D_OK);
  IDirect3DSurface8* level = nullptr;
  ASSERT_EQ(target->GetSurfaceLevel(0, &level), D3D_OK);
  // The fixture's device refuses to bind the other device's buffer, texture or render target.
  EXPECT_EQ(device->SetStreamSource(0, vb, sizeof(Vertex)), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->SetTexture(0, target), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->SetRenderTarget(level, nullptr), D3DERR_INVALIDCALL);
  // The owning device accepts the same binding. It then unbinds it, so that releasing that device
  // below holds nothing back.
  EXPECT_EQ(other->SetStreamSource(0, vb, sizeof(Vertex)), D3D_OK);
  EXPECT_EQ(other->SetStreamSource(0, nullptr, 0), D3D_OK);
  level->Release();
  target->Release();
  // A resource outlives its device; locking it then finds nothing to finish.
  other->Release();
  BYTE* data = nullptr;
  EXPECT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
  EXPECT_EQ(vb->Unlock(), D3D_OK);
  vb->Release();
}

// The screen pass in miniature: a 2x2 texture on the square quad, with the
// projection of a window twice as wide as high, shows as a centred square
// with black bars, texture row 0 at the top, and reaches the window.
TEST_F(DeviceFixture, ScreenPassShowsCentredSquareInTheWindow) {
  IDirect3DSurface8* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  D3DSURFACE_DESC bb{};
  back->GetDesc(&bb);
  IDirect3DTexture8* t = MakeTexture(2, 2, 1, D3DFMT_X8R8G8B8);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
  const DWORD texels[2][2] = {{0x00110000, 0x00002200}, {0x00000033, 0x00444444}};
  for (int y = 0; y < 2; ++y)
    std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch, texels[y], 8);
  t->UnlockRect(0);
  IDirect3DVertexBuffer8* vb = MakeQuad(device);

  // With the aspect taken from the back buffer, the quad's -1..1 square covers the full height and
  // a centred width equal to that height. For 64 x 48 that is columns 8..55.
  const float aspect = static_cast<float>(bb.Width) / static_cast<float>(bb.Height);
  Matrix4 projection;
  OrthoMatrixLH(&projection, -aspect, aspect, -1, 1, -10, 10);
  const D3DMATRIX p = ToD3D(projection);
  device->SetTransform(D3DTS_PROJECTION, &p);
  // Culling is off, so the winding of the strip's triangles does not matter. Lighting is off and
  // stage 0 selects the texture alone, so each pixel is exactly a texel.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTexture(0, t);
  device->SetVertexShader(0x142);
  device->SetStreamSource(0, vb, sizeof(Vertex));
  // The grey clear is the colour the bars beside the square must keep.
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00808080, 0, 0), D3D_OK);
  // A draw outside BeginScene/EndScene is refused, and so is a nested BeginScene.
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL);  // no scene
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  // Starting at vertex 1, two strip triangles need vertices 1 to 4. The buffer holds only 0 to 3,
  // so the draw is refused.
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL);  // past the end
  ASSERT_EQ(device->EndScene(), D3D_OK);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

  const platform::testing::PresentedFrame* frame = desktop.LastFrame();
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->width, static_cast<int>(bb.Width));
  ASSERT_EQ(frame->height, static_cast<int>(bb.Height));
  // side is the frame height and left centres the square. With a 64 x 48 frame, left = (64 - 48) /
  // 2 = 8.
  const int side = frame->height, left = (frame->width - side) / 2;
  for (int y = 0; y < frame->height; ++y) {
    for (int x = 0; x < frame->width; ++x) {
      DWORD expected = 0x808080;
      if (x >= left && x < left + side) {
        // Each half of the square maps to one texel. For x = 31, (31 - 8) * 2 / 48 = 0, and for x
        // = 32 it is 1. Rows split the same way at y = 24, with texture row 0 at the top.
        expected = texels[y * 2 / side][(x - left) * 2 / side];
      }
      ASSERT_EQ(frame->pixels[static_cast<size_t>(y * frame->width + x)] & 0xFFFFFF, expected)
          << x << "," << y;
    }
  }
  device->SetTexture(0, nullptr);
  device->SetStreamSource(0, nullptr, 0);
  vb->Release();
  t->Release();
  back->Release();
}

// States the rasterizer does not do are refused at the draw, which changes
// nothing.
TEST_F(DeviceFixture, UnsupportedStatesRefuseTheDraw) {
  // stage picks between a texture stage state on stage 0 and a render state. type and value are
  // the one setting the case tries.
  struct Case {
    const char* name;
    bool stage;
    DWORD type, value;
  };
  const Case cases[] = {
      {"source alpha blend", false, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
      {"add operation", true, D3DTSS_COLOROP, D3DTOP_ADD},
      {"complemented argument", true, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT},
      {"clamp addressing", true, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP},
  };
  IDirect3DVertexBuffer8* vb = MakeQuad(device);
  device->SetVertexShader(0x142);
  device->SetStreamSource(0, vb, sizeof(Vertex));
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // Blending is on with DESTBLEND ONE, so the first case's SRCBLEND value is the only blend
  // setting that differs.
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 0, 0);
  for (const Case& c : cases) {
    // Each case saves the old value, sets its one unsupported value, tries a draw and puts the old
    // value back. A refusal is therefore caused by that state alone.
    DWORD old = 0;
    if (c.stage) {
      device->GetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(c.type), &old);
      device->SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(c.type), c.value);
    } else {
      device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(c.type), &old);
      device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(c.type), c.value);
    }
    device->BeginScene();
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL) << c.name;
    device->EndScene();
    if (c.stage) {
      device->SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(c.type), old);
    } else {
      device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(c.type), old);
    }
  }
  // The frame is still all black from the clear, which shows the refused draws wrote nothing.
  device->Present(nullptr, nullptr, nullptr, nullptr);
  const platform::testing::PresentedFrame* frame = desktop.LastFrame();
  ASSERT_NE(frame, nullptr);
  for (std::uint32_t p : frame->pixels) ASSERT_EQ(p & 0xFFFFFF, 0u);
  // With the states back the same draw goes through.
  device->BeginScene();
  // After every state is restored, the same draw succeeds. The refusals came from the states, not
  // from the setup.
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  device->EndScene();
  device->SetStreamSource(0, nullptr, 0);
  vb->Release();
}

// Additive draws repeated back to back add up as separate draws do, also
// when the vertices change in between or a draw comes three times.
TEST_F(DeviceFixture, RepeatedAdditiveDrawsAddUp) {
  // The target is cleared to 0x10 and each draw adds 0x50 per channel. Once gives 0x60 and twice
  // gives 0xB0. Three times gives 0x100, which saturates at 0xFF. The changed case gives 0x10 +
  // 0x50 + 0x01 = 0x61.
  struct Case {
    const char* name;
    int draws;
    bool changeVerticesBeforeLast;
    DWORD expected;
  };
  const Case cases[] = {
      {"once", 1, false, 0x606060},
      {"twice", 2, false, 0xB0B0B0},
      {"three times, saturating", 3, false, 0xFFFFFF},
      {"twice, vertices changed between", 2, true, 0x616161},
  };
  for (const Case& c : cases) {
    const Vertex quad[] = {{-1, 1, 0, 0x00505050, 0, 0},
                           {1, 1, 0, 0x00505050, 1, 0},
                           {-1, -1, 0, 0x00505050, 0, 1},
                           {1, -1, 0, 0x00505050, 1, 1}};
    IDirect3DVertexBuffer8* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(sizeof(quad), 0, 0x142, D3DPOOL_MANAGED, &vb), D3D_OK);
    BYTE* data = nullptr;
    vb->Lock(0, 0, &data, 0);
    std::memcpy(data, quad, sizeof(quad));
    vb->Unlock();
    device->SetVertexShader(0x142);
    device->SetStreamSource(0, vb, sizeof(Vertex));
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00101010, 0, 0);
    device->BeginScene();
    for (int i = 0; i < c.draws; ++i) {
      // Before the last draw, byte offset 12 of each vertex, its diffuse field, becomes 0x010101.
      // The earlier draw must still add 0x50, so the lock may not reach a draw that was already
      // issued.
      if (c.changeVerticesBeforeLast && i == c.draws - 1) {
        vb->Lock(0, 0, &data, 0);
        for (int v = 0; v < 4; ++v) {
          const DWORD dim = 0x00010101;
          std::memcpy(data + v * sizeof(Vertex) + 12, &dim, 4);
        }
        vb->Unlock();
      }
      EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    }
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
    const platform::testing::PresentedFrame* frame = desktop.LastFrame();
    ASSERT_NE(frame, nullptr);
    // The quad covers the whole target, so every pixel must carry the case's sum.
    for (std::uint32_t p : frame->pixels) ASSERT_EQ(p & 0xFFFFFF, c.expected) << c.name;
    device->SetStreamSource(0, nullptr, 0);
    vb->Release();
  }
}

// A device that may discard its back buffer draws straight into the frame the
// display shows next; what it draws after a present must not reach the frame
// already shown. One that copies keeps its back buffer across presents.
TEST_F(DeviceFixture, PresentedFrameStaysWhileTheNextIsDrawn) {
  // The fixture's device is replaced once for each swap effect, and the old one is released first.
  for (D3DSWAPEFFECT effect : {D3DSWAPEFFECT_DISCARD, D3DSWAPEFFECT_COPY}) {
    device->Release();
    device = nullptr;
    D3DPRESENT_PARAMETERS pp = WindowedParameters();
    pp.SwapEffect = effect;
    ASSERT_EQ(direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                     D3DCREATE_MIXED_VERTEXPROCESSING, &pp, &device),
              D3D_OK);
    // Each colour is presented and then overwritten with white. The frame already shown must keep
    // the presented colour for both effects.
    for (D3DCOLOR colour : {0x00112233u, 0x00445566u}) {
      ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 0, 0), D3D_OK);
      ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
      ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00FFFFFF, 0, 0), D3D_OK);
      ASSERT_EQ(device->EndScene(), D3DERR_INVALIDCALL);  // a call that finishes the clear
      const platform::testing::PresentedFrame* frame = desktop.LastFrame();
      ASSERT_NE(frame, nullptr);
      ASSERT_EQ(frame->pixels.size(), static_cast<size_t>(kWindowWidth * kWindowHeight));
      for (std::uint32_t p : frame->pixels) ASSERT_EQ(p & 0xFFFFFF, colour) << effect;
    }
    // With COPY, the back buffer keeps the last white clear across presents, so two presents in a
    // row both show white.
    if (effect == D3DSWAPEFFECT_COPY) {
      ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
      ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
      for (std::uint32_t p : desktop.LastFrame()->pixels) ASSERT_EQ(p & 0xFFFFFF, 0xFFFFFFu);
    }
  }
}

// The back buffer follows the window: after the client area changes size,
// the frame after the next present comes at the new size.
TEST_F(DeviceFixture, BackBufferFollowsTheWindowAfterAResize) {
  // The resize is scheduled for the desktop's current time. Pumping the messages lets the window
  // handle it before the client size is read.
  desktop.ResizeWindowAt(desktop.Now(), window, 40, 30);
  MSG msg{};
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  RECT client{};
  ASSERT_TRUE(GetClientRect(window, &client));
  ASSERT_EQ(client.right - client.left, 40);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  ASSERT_EQ(desktop.LastFrame()->width, kWindowWidth);  // drawn before the resize was seen
  // The clear and present after the one that noticed the resize run at the new 40 x 30 size. The
  // back buffer's description reports that size too.
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00ABCDEF, 0, 0), D3D_OK);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  const platform::testing::PresentedFrame* frame = desktop.LastFrame();
  ASSERT_EQ(frame->width, 40);
  ASSERT_EQ(frame->height, 30);
  for (std::uint32_t p : frame->pixels) ASSERT_EQ(p & 0xFFFFFF, 0xABCDEFu);
  IDirect3DSurface8* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  D3DSURFACE_DESC desc{};
  back->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 40u);
  EXPECT_EQ(desc.Height, 30u);
  back->Release();
}

// Adding onto a freshly cleared target: a quad adds onto black, and two
// triangles of a strip that overlap still add up where they overlap.
TEST_F(DeviceFixture, AdditiveStripOntoClearedTarget) {
  // clear is the colour the target starts from. strip is drawn additively with diffuse colour c at
  // each vertex. (x, y) is the pixel whose result is checked against expected.
  struct Case {
    const char* name;
    DWORD clear;
    Vertex strip[4];
    int x, y;  // a pixel to look at
    DWORD expected;
  };
  // The alpha byte of c is 0, which does not matter with SRCBLEND ONE.
  const DWORD c = 0x00202020;
  const Case cases[] = {
      {"quad onto black",
       0,
       {{-1, 1, 0, c, 0, 0}, {1, 1, 0, c, 0, 0}, {-1, -1, 0, c, 0, 0}, {1, -1, 0, c, 0, 0}},
       10,
       10,
       0x202020},
      {"quad onto grey",
       0x00101010,
       {{-1, 1, 0, c, 0, 0}, {1, 1, 0, c, 0, 0}, {-1, -1, 0, c, 0, 0}, {1, -1, 0, c, 0, 0}},
       10,
       10,
       0x303030},
      {"overlapping strip onto black",
       0,
       {{-1, 1, 0, c, 0, 0}, {1, 1, 0, c, 0, 0}, {-1, -1, 0, c, 0, 0}, {0, 1, 0, c, 0, 0}},
       38,
       9,
       0x404040},
  };
  // Case three's fourth vertex at (0, 1) makes the second triangle overlap the first. Pixel (38,
  // 9) lies in both, so it gets 0x20 twice: 0x40. The grey case adds 0x10 + 0x20 = 0x30.
  for (const Case& k : cases) {
    IDirect3DVertexBuffer8* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(sizeof(k.strip), 0, 0x142, D3DPOOL_MANAGED, &vb), D3D_OK);
    BYTE* data = nullptr;
    vb->Lock(0, 0, &data, 0);
    std::memcpy(data, k.strip, sizeof(k.strip));
    vb->Unlock();
    device->SetVertexShader(0x142);
    device->SetStreamSource(0, vb, sizeof(Vertex));
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, k.clear, 0, 0);
    device->BeginScene();
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
    const platform::testing::PresentedFrame* frame = desktop.LastFrame();
    ASSERT_NE(frame, nullptr);
    // Only one pixel is checked per case. For the overlap case, that is the pixel both triangles
    // cover.
    EXPECT_EQ(frame->pixels[static_cast<size_t>(k.y * frame->width + k.x)] & 0xFFFFFF, k.expected)
        << k.name;
    device->SetStreamSource(0, nullptr, 0);
    vb->Release();
  }
}

// Clear rectangles exclude their right and bottom edges and are cut to the target. {1, 1, 3, 2}
// fills x 1..2 on row 1. {60, -5, 100, 1} fills x 60..63 on row 0.
TEST_F(DeviceFixture, ClearFillsOnlyItsRectangles) {
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00111111, 0, 0), D3D_OK);
  const D3DRECT rects[] = {{1, 1, 3, 2}, {60, -5, 100, 1}};
  EXPECT_EQ(device->Clear(2, rects, D3DCLEAR_TARGET, 0x00222222, 0, 0), D3D_OK);
  // The device was made without a depth buffer, so a z clear is refused. So is a rectangle count
  // of 1 with a null rectangle array.
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 0, 0),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 0, 0), D3DERR_INVALIDCALL);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  const platform::testing::PresentedFrame* frame = desktop.LastFrame();
  ASSERT_NE(frame, nullptr);
  for (int y = 0; y < frame->height; ++y) {
    for (int x = 0; x < frame->width; ++x) {
      const bool inFirst = x >= 1 && x < 3 && y == 1;
      const bool inSecond = x >= 60 && y == 0;
      ASSERT_EQ(frame->pixels[static_cast<size_t>(y * frame->width + x)] & 0xFFFFFF,
                inFirst || inSecond ? 0x222222u : 0x111111u)
          << x << "," << y;
    }
  }
}

// A clear of the whole target followed by a quad: the fast device draws the
// quad first and fills only around it. Random quads (some reaching past the
// target, some drawn twice, added or replacing, onto black or a colour) over
// a picture already in the back buffer, each frame against the device on
// the reference loop, bit for bit.
std::vector<std::uint32_t> RenderClearAndQuad(platform::testing::HeadlessDesktop& desktop,
                                              IDirect3D8* direct3d, D3DPRESENT_PARAMETERS pp,
                                              raster::Path path, std::uint32_t seed) {
  // Both paths run this function with the same seed, and every random choice comes from this one
  // engine. The fast and reference runs therefore build the same scene only while the order of the
  // rng draws stays the same.
  std::mt19937 rng(seed);
  // Returns 0..n-1 by taking the engine's value modulo n.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); };
  // A device that cannot be made gives an empty result. The caller's size check then fails with
  // the seed.
  IDirect3DDevice8* device = d3d8_testing::CreateDeviceOnPath(direct3d, pp, path);
  if (device == nullptr) return {};
  // Vertices 0..3 are a full-target quad for the picture that is drawn first. Vertices 4..7 are
  // the random quad drawn after the clear.
  Vertex v[8] = {{-1, 1, 0, 0x00FF0000, 0, 0},
                 {1, 1, 0, 0x0000FF00, 0, 0},
                 {-1, -1, 0, 0x000000FF, 0, 0},
                 {1, -1, 0, 0x00FFFFFF, 0, 0}};
  // Each end of the position range widens to 1.4 with probability one third, so some quads reach
  // past the target.
  std::uniform_real_distribution<float> pos(pick(3) == 0 ? -1.4f : -1.0f,
                                            pick(3) == 0 ? 1.4f : 1.0f);
  // Texture coordinates from -2 to 2 go outside 0..1, so the address mode left at its default is
  // exercised.
  std::uniform_real_distribution<float> tex(-2.f, 2.f);
  for (int i = 4; i < 8; ++i)
    v[i] = {pos(rng), pos(rng), 0, static_cast<DWORD>(rng()), tex(rng), tex(rng)};
  // Half the time the quad is made axis-aligned. Vertex 5 shares vertex 4's y, vertex 6 shares its
  // x, and vertex 7 sits at (v5.x, v6.y).
  if (pick(2) == 0) {  // a quad that is not turned
    v[5].y = v[4].y;
    v[6].x = v[4].x;
    v[7].x = v[5].x;
    v[7].y = v[6].y;
  }
  IDirect3DVertexBuffer8* vb = nullptr;
  EXPECT_EQ(device->CreateVertexBuffer(sizeof(v), 0, 0x142, D3DPOOL_MANAGED, &vb), D3D_OK);
  BYTE* data = nullptr;
  vb->Lock(0, 0, &data, 0);
  std::memcpy(data, v, sizeof(v));
  vb->Unlock();
  // The 16 x 16 texture is filled from the same engine, so it is part of what the seed fixes.
  IDirect3DTexture8* texture = d3d8_testing::MakeNoiseTexture(device, 16, D3DFMT_A8R8G8B8, rng);

  device->SetVertexShader(0x142);
  device->SetStreamSource(0, vb, sizeof(Vertex));
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // A picture to clear away.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  device->BeginScene();
  device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
  device->EndScene();
  device->Present(nullptr, nullptr, nullptr, nullptr);

  device->SetTexture(0, texture);
  const DWORD filters[] = {D3DTEXF_POINT, D3DTEXF_LINEAR};
  // Minification and magnification are each chosen between point and linear filtering.
  device->SetTextureStageState(0, D3DTSS_MINFILTER, filters[pick(2)]);
  device->SetTextureStageState(0, D3DTSS_MAGFILTER, filters[pick(2)]);
  // There are three colour sources: the texture alone, the texture modulated by a random texture
  // factor, or the diffuse colour set earlier.
  switch (pick(3)) {
    case 0:
      device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      break;
    case 1:
      device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
      device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
      device->SetRenderState(D3DRS_TEXTUREFACTOR, rng());
      break;
    default:
      break;  // the diffuse colour
  }
  // Half the time the quad adds onto the cleared target. Otherwise it replaces the target.
  if (pick(2) == 0) {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  }
  device->Clear(0, nullptr, D3DCLEAR_TARGET, pick(2) == 0 ? 0 : rng() & 0xFFFFFF, 0, 0);
  // A texture factor set between the clear and the draw must still reach the quad.
  if (pick(4) == 0) device->SetRenderState(D3DRS_TEXTUREFACTOR, rng());
  device->BeginScene();
  // Start vertex 4 draws the random quad, and a quarter of the time it is drawn twice.
  device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2);
  if (pick(4) == 0) device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2);
  device->EndScene();
  device->Present(nullptr, nullptr, nullptr, nullptr);
  std::vector<std::uint32_t> pixels;
  // The pixels are copied before anything is released. No frame gives an empty result.
  if (const platform::testing::PresentedFrame* frame = desktop.LastFrame()) pixels = frame->pixels;
  device->SetTexture(0, nullptr);
  device->SetStreamSource(0, nullptr, 0);
  texture->Release();
  vb->Release();
  device->Release();
  return pixels;
}

// With each kernel set of the fast path.
class ClearUnderAQuad : public DeviceFixture, public ::testing::WithParamInterface<KernelSet> {
 protected:
  // The member is built with the fixture, so the chosen kernel set is in force from SetUp to the
  // end of the test.
  KernelSetScope kernels{GetParam()};
};

TEST_P(ClearUnderAQuad, MatchesTheReference) {
  KALETH_SKIP_UNSUPPORTED_KERNELS(GetParam());
  // Each render builds its own device on the fixture's window, so the fixture's device is released
  // first.
  device->Release();
  device = nullptr;
  for (std::uint32_t seed : test_support::SweepSeeds(1, 60)) {
    const auto fast =
        RenderClearAndQuad(desktop, direct3d, WindowedParameters(), raster::Path::Fast, seed);
    const auto reference =
        RenderClearAndQuad(desktop, direct3d, WindowedParameters(), raster::Path::Reference, seed);
    // The size check comes first, so an empty result is reported with its seed rather than as a
    // mismatch.
    ASSERT_EQ(fast.size(), static_cast<size_t>(kWindowWidth * kWindowHeight)) << "seed " << seed;
    // The fast path must match the reference loop bit for bit over the whole frame.
    ASSERT_EQ(fast, reference) << "seed " << seed;
  }
}

// The suite runs once for each kernel set, and each run is named after its set.
INSTANTIATE_TEST_SUITE_P(Kernels, ClearUnderAQuad, d3d8_testing::AllKernelSets(),
                         d3d8_testing::KernelSetTestName);

}  // namespace
