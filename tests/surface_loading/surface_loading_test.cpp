// Mip-chain regeneration and surface loading on real device objects.
#include "surface/surface_loading.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/d3d8/storage.h"
#include "surface/pixel_format.h"
#include "tests/d3d8/device_fixture.h"
#include "tests/support/guarded_buffer.h"

namespace {

using platform::testing::D3D8Failure;
using platform::testing::GetD3D8Counters;
using platform::testing::InjectD3D8Failure;

// Source pixels for CopyMemoryToSurface: A8R8G8B8 words made by `word(i)`,
// the last one ending against a guard page.
template <typename WordOf>
test_support::GuardedBuffer GuardedWords(std::size_t count, WordOf word) {
  test_support::GuardedBuffer buffer(count * 4);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t value = word(i);
    std::memcpy(buffer.data() + 4 * i, &value, 4);
  }
  return buffer;
}

test_support::GuardedBuffer GuardedWords(std::size_t count, std::uint32_t value) {
  return GuardedWords(count, [value](std::size_t) { return value; });
}

class SurfaceLoading : public d3d8_testing::DeviceFixture {
 protected:
  // Level `level` of `t`, every byte of every row, read through a lock.
  std::vector<BYTE> ReadLevel(IDirect3DTexture8* t, UINT level) {
    D3DSURFACE_DESC desc{};
    t->GetLevelDesc(level, &desc);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(t->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    std::vector<BYTE> bytes(desc.Size);
    if (locked.pBits != nullptr) std::memcpy(bytes.data(), locked.pBits, desc.Size);
    t->UnlockRect(level);
    return bytes;
  }

  void FillLevel(IDirect3DTexture8* t, UINT level, std::uint32_t seed) {
    D3DSURFACE_DESC desc{};
    t->GetLevelDesc(level, &desc);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(t->LockRect(level, &locked, nullptr, 0), D3D_OK);
    auto* bytes = static_cast<BYTE*>(locked.pBits);
    for (UINT i = 0; i < desc.Size; ++i) {
      seed = seed * 1664525u + 1013904223u;
      bytes[i] = static_cast<BYTE>(seed >> 24);
    }
    t->UnlockRect(level);
  }

  // Every level of `t` as bytes.
  std::vector<std::vector<BYTE>> ReadAll(IDirect3DTexture8* t) {
    std::vector<std::vector<BYTE>> levels;
    for (UINT l = 0; l < t->GetLevelCount(); ++l) levels.push_back(ReadLevel(t, l));
    return levels;
  }

  IDirect3DSurface8* Level(IDirect3DTexture8* t, UINT level) {
    IDirect3DSurface8* s = nullptr;
    EXPECT_EQ(t->GetSurfaceLevel(level, &s), D3D_OK);
    return s;
  }

  // Paints `rect` of a level (null: all of it) in one colour.
  void Paint(IDirect3DTexture8* t, UINT level, const RECT* rect, std::uint32_t colour) {
    D3DSURFACE_DESC desc{};
    t->GetLevelDesc(level, &desc);
    const RECT area =
        rect != nullptr ? *rect
                        : RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    const LONG w = area.right - area.left, h = area.bottom - area.top;
    test_support::GuardedBuffer pixels = GuardedWords(static_cast<size_t>(w * h), colour);
    const RECT source{0, 0, w, h};
    IDirect3DSurface8* s = Level(t, level);
    EXPECT_EQ(CopyMemoryToSurface(s, nullptr, rect, pixels.data(), D3DFMT_A8R8G8B8,
                                  static_cast<UINT>(w * 4), nullptr, &source, FILTER_NONE, 0),
              S_OK);
    s->Release();
  }

  // A level of any format as A8R8G8B8 words, row after row.
  std::vector<std::uint32_t> Decode(IDirect3DTexture8* t, UINT level) {
    D3DSURFACE_DESC desc{};
    t->GetLevelDesc(level, &desc);
    IDirect3DTexture8* plain = MakeTexture(desc.Width, desc.Height, 1, D3DFMT_A8R8G8B8);
    IDirect3DSurface8* from = Level(t, level);
    IDirect3DSurface8* to = Level(plain, 0);
    EXPECT_EQ(CopySurfaceToSurface(to, nullptr, nullptr, from, nullptr, nullptr, FILTER_NONE, 0),
              S_OK);
    std::vector<std::uint32_t> words(desc.Width * desc.Height);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(plain->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (UINT y = 0; locked.pBits != nullptr && y < desc.Height; ++y) {
      std::memcpy(&words[y * desc.Width], static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch,
                  desc.Width * 4);
    }
    plain->UnlockRect(0);
    to->Release();
    from->Release();
    plain->Release();
    return words;
  }

  // Builds the chain of `t` by hand, level by level: each from the one above
  // (cascade) or each from `source`.
  void ChainByHand(IDirect3DTexture8* t, UINT source, DWORD filter, bool cascade) {
    for (UINT l = source + 1; l < t->GetLevelCount(); ++l) {
      IDirect3DSurface8* from = Level(t, cascade ? l - 1 : source);
      IDirect3DSurface8* to = Level(t, l);
      ASSERT_EQ(CopySurfaceToSurface(to, nullptr, nullptr, from, nullptr, nullptr, filter, 0),
                S_OK);
      to->Release();
      from->Release();
    }
  }
};

// The device lays out the surfaces that surface loading reads and writes;
// its storage table must say what the format table says.
TEST(SurfaceStorage, DeviceLayoutsMatchTheFormatTable) {
  for (const PixelFormatInfo& row : PixelFormatTable) {
    const d3d8::StorageLayout* layout = d3d8::FindStorageLayout(static_cast<D3DFORMAT>(row.format));
    ASSERT_NE(layout, nullptr) << row.format;
    EXPECT_EQ(layout->unitWidth, row.unitWidth) << row.format;
    EXPECT_EQ(layout->unitHeight, row.unitHeight) << row.format;
    EXPECT_EQ(layout->unitBytes, row.unitBytes) << row.format;
  }
}

TEST_F(SurfaceLoading, NothingBelowTheSourceLevelMeansNothingWritten) {
  IDirect3DTexture8* one = MakeTexture(8, 8, 1, D3DFMT_A8R8G8B8);
  IDirect3DTexture8* chain = MakeTexture(8, 8, 0, D3DFMT_A8R8G8B8);
  FillLevel(one, 0, 1);
  for (UINT l = 0; l < 4; ++l) FillLevel(chain, l, 10 + l);
  const auto before = ReadAll(chain);
  platform::testing::ResetD3D8CallCounters();
  EXPECT_EQ(FilterMipChain(one, nullptr, 0, FILTER_BOX), S_OK);
  EXPECT_EQ(FilterMipChain(chain, nullptr, 3, FILTER_BOX), S_OK);  // the last level
  EXPECT_EQ(GetD3D8Counters().lockRectCalls, 0);
  EXPECT_EQ(ReadAll(chain), before);
  one->Release();
  chain->Release();
}

TEST_F(SurfaceLoading, SourceLevelMinusOneIsZeroAndOutOfRangeIsRefused) {
  IDirect3DTexture8* a = MakeTexture(8, 8, 0, D3DFMT_X8R8G8B8);
  IDirect3DTexture8* b = MakeTexture(8, 8, 0, D3DFMT_X8R8G8B8);
  FillLevel(a, 0, 5);
  FillLevel(b, 0, 5);
  ASSERT_EQ(FilterMipChain(a, nullptr, 0xFFFFFFFFu, FILTER_BOX), S_OK);
  ASSERT_EQ(FilterMipChain(b, nullptr, 0, FILTER_BOX), S_OK);
  EXPECT_EQ(ReadAll(a), ReadAll(b));

  const auto before = ReadAll(a);
  platform::testing::ResetD3D8CallCounters();
  EXPECT_EQ(FilterMipChain(a, nullptr, 4, FILTER_BOX), D3DERR_INVALIDCALL);
  EXPECT_EQ(FilterMipChain(a, nullptr, 100, FILTER_DEFAULT), D3DERR_INVALIDCALL);
  EXPECT_EQ(FilterMipChain(nullptr, nullptr, 0, FILTER_BOX), D3DERR_INVALIDCALL);
  EXPECT_EQ(GetD3D8Counters().lockRectCalls, 0);
  EXPECT_EQ(ReadAll(a), before);
  a->Release();
  b->Release();
}

// The default filter is the box filter in cascade for colour formats and the
// point filter in cascade for signed ones; the others make every level from
// the source level itself.
TEST_F(SurfaceLoading, DefaultFiltersAndCascadeVersusDirect) {
  struct Case {
    const char* name;
    D3DFORMAT format;
    DWORD filter;        // given to FilterMipChain
    DWORD byHandFilter;  // what the chain is rebuilt with by hand
    bool cascade;
    UINT source = 0;
  };
  const Case cases[] = {
      {"default on X8R8G8B8", D3DFMT_X8R8G8B8, FILTER_DEFAULT, FILTER_BOX, true},
      {"default on V8U8", D3DFMT_V8U8, FILTER_DEFAULT, FILTER_POINT, true},
      {"box", D3DFMT_A8R8G8B8, FILTER_BOX, FILTER_BOX, true},
      {"point", D3DFMT_A8R8G8B8, FILTER_POINT, FILTER_POINT, true},
      {"linear", D3DFMT_A8R8G8B8, FILTER_LINEAR, FILTER_LINEAR, false},
      {"triangle", D3DFMT_R5G6B5, FILTER_TRIANGLE | FILTER_DITHER, FILTER_TRIANGLE | FILTER_DITHER,
       false},
      {"box below level 1", D3DFMT_A8R8G8B8, FILTER_BOX, FILTER_BOX, true, 1},
      {"linear below level 1", D3DFMT_A8R8G8B8, FILTER_LINEAR, FILTER_LINEAR, false, 1},
  };
  for (const Case& c : cases) {
    IDirect3DTexture8* made = MakeTexture(16, 8, 0, c.format);
    IDirect3DTexture8* byHand = MakeTexture(16, 8, 0, c.format);
    for (UINT l = 0; l <= c.source; ++l) {
      FillLevel(made, l, 77 + l);
      FillLevel(byHand, l, 77 + l);
    }
    ASSERT_EQ(FilterMipChain(made, nullptr, c.source, c.filter), S_OK) << c.name;
    ChainByHand(byHand, c.source, c.byHandFilter, c.cascade);
    EXPECT_EQ(ReadAll(made), ReadAll(byHand)) << c.name;
    made->Release();
    byHand->Release();
  }
}

TEST_F(SurfaceLoading, RefusedFilterWordChangesNoLevel) {
  for (DWORD filter : {DWORD{6}, FILTER_BOX | 0x100000u, DWORD{0}}) {
    IDirect3DTexture8* t = MakeTexture(8, 8, 0, D3DFMT_A8R8G8B8);
    for (UINT l = 0; l < 4; ++l) FillLevel(t, l, 3 + l);
    const auto before = ReadAll(t);
    platform::testing::ResetD3D8CallCounters();
    EXPECT_EQ(FilterMipChain(t, nullptr, 0, filter), D3DERR_INVALIDCALL) << filter;
    EXPECT_EQ(ReadAll(t), before) << filter;
    t->Release();
  }
}

// The rectangle rule: inside the surface, edges in order, empty passes; a
// refused rectangle locks nothing. The source rectangle of a copy from
// memory must at least have its edges in order and none below zero.
TEST_F(SurfaceLoading, RectangleRules) {
  IDirect3DTexture8* t = MakeTexture(8, 6, 1, D3DFMT_A8R8G8B8);
  IDirect3DSurface8* s = Level(t, 0);
  test_support::GuardedBuffer memory = GuardedWords(8 * 6, 0xFF336699u);
  const RECT whole{0, 0, 8, 6};
  struct Case {
    const char* name;
    RECT destination;
    RECT source;
    HRESULT expected;
  };
  const Case cases[] = {
      {"empty destination", {3, 0, 3, 6}, whole, S_OK},
      {"whole", whole, whole, S_OK},
      {"right past the width", {0, 0, 9, 6}, whole, D3DERR_INVALIDCALL},
      {"negative right", {0, 0, -1, 6}, whole, D3DERR_INVALIDCALL},
      {"bottom past the height", {0, 0, 8, 7}, whole, D3DERR_INVALIDCALL},
      {"left after right", {5, 0, 4, 6}, whole, D3DERR_INVALIDCALL},
      {"negative top", {0, -1, 8, 6}, whole, D3DERR_INVALIDCALL},
      {"negative left", {-1, 0, 8, 6}, whole, D3DERR_INVALIDCALL},
      {"top after bottom", {0, 4, 8, 3}, whole, D3DERR_INVALIDCALL},
      {"negative bottom", {0, 0, 8, -1}, whole, D3DERR_INVALIDCALL},
      {"source left after right", whole, {5, 0, 4, 6}, D3DERR_INVALIDCALL},
      {"source top after bottom", whole, {0, 4, 8, 2}, D3DERR_INVALIDCALL},
      {"source negative left", whole, {-2, 0, 6, 6}, D3DERR_INVALIDCALL},
      {"source negative bottom", whole, {0, -4, 8, -1}, D3DERR_INVALIDCALL},
  };
  for (const Case& c : cases) {
    platform::testing::ResetD3D8CallCounters();
    EXPECT_EQ(CopyMemoryToSurface(s, nullptr, &c.destination, memory.data(), D3DFMT_A8R8G8B8, 32,
                                  nullptr, &c.source, FILTER_NONE, 0),
              c.expected)
        << c.name;
    if (c.expected != S_OK) {
      EXPECT_EQ(GetD3D8Counters().lockRectCalls, 0) << c.name;
    }
    EXPECT_EQ(GetD3D8Counters().lockRectSucceeded, GetD3D8Counters().unlockRectCalls) << c.name;
  }
  // The same rule for the source rectangle of a surface-to-surface copy.
  const RECT tooWide{0, 0, 9, 6};
  platform::testing::ResetD3D8CallCounters();
  EXPECT_EQ(CopySurfaceToSurface(s, nullptr, nullptr, s, nullptr, &tooWide, FILTER_NONE, 0),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(GetD3D8Counters().lockRectCalls, 0);
  EXPECT_EQ(CopyMemoryToSurface(s, nullptr, nullptr, memory.data(), D3DFMT_A8R8G8B8, 32, nullptr,
                                nullptr, FILTER_NONE, 0),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(CopyMemoryToSurface(nullptr, nullptr, nullptr, memory.data(), D3DFMT_A8R8G8B8, 32,
                                nullptr, &whole, FILTER_NONE, 0),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(CopySurfaceToSurface(s, nullptr, nullptr, nullptr, nullptr, nullptr, FILTER_NONE, 0),
            D3DERR_INVALIDCALL);
  s->Release();
  t->Release();
}

// An empty source rectangle holds no pixel, so it asks for no memory: the
// caller's one byte sits against a guard page and the pair or block around
// the rectangle's left edge would lie beyond it.
TEST_F(SurfaceLoading, EmptySourceRectangleReadsNoMemory) {
  IDirect3DTexture8* t = MakeTexture(8, 4, 1, D3DFMT_A8R8G8B8);
  IDirect3DSurface8* s = Level(t, 0);
  const RECT empty{1, 0, 1, 4};
  const RECT destination{2, 0, 2, 4};
  for (D3DFORMAT format : {D3DFMT_DXT1, D3DFMT_DXT5, D3DFMT_YUY2, D3DFMT_UYVY}) {
    test_support::GuardedBuffer memory(1, 0x5A);
    for (DWORD filter : {FILTER_NONE, FILTER_POINT, FILTER_TRIANGLE}) {
      EXPECT_EQ(CopyMemoryToSurface(s, nullptr, &destination, memory.data(), format, 1, nullptr,
                                    &empty, filter, 0),
                S_OK)
          << format;
    }
  }
  s->Release();
  t->Release();
}

// A DXT1 destination is locked whole and written at its rectangle in surface
// coordinates; an A8R8G8B8 destination is locked at the rectangle. Either
// way only the rectangle changes.
TEST_F(SurfaceLoading, WholeLockAndRectangleLockWriteOnlyTheRectangle) {
  test_support::GuardedBuffer white = GuardedWords(4 * 4, 0xFFFFFFFFu);
  const RECT source{0, 0, 4, 4};
  {
    IDirect3DTexture8* t = MakeTexture(8, 8, 1, D3DFMT_DXT1);
    FillLevel(t, 0, 9);
    const auto before = ReadLevel(t, 0);
    IDirect3DSurface8* s = Level(t, 0);
    const RECT block{4, 4, 8, 8};
    ASSERT_EQ(CopyMemoryToSurface(s, nullptr, &block, white.data(), D3DFMT_A8R8G8B8, 16, nullptr,
                                  &source, FILTER_NONE, 0),
              S_OK);
    const auto after = ReadLevel(t, 0);
    D3DLOCKED_RECT locked{};
    t->LockRect(0, &locked, nullptr, D3DLOCK_READONLY);
    const size_t pitch = static_cast<size_t>(locked.Pitch);
    t->UnlockRect(0);
    for (size_t i = 0; i < after.size(); ++i) {
      const bool inBlock = i / pitch == 1 && (i % pitch) / 8 == 1;  // block row 1, column 1
      if (!inBlock) {
        ASSERT_EQ(after[i], before[i]) << i;
      }
    }
    // A solid white block: both end points white.
    const BYTE* b = after.data() + pitch + 8;
    EXPECT_EQ(b[0] | (b[1] << 8), 0xFFFF);
    s->Release();
    t->Release();
  }
  {
    IDirect3DTexture8* t = MakeTexture(8, 8, 1, D3DFMT_A8R8G8B8);
    FillLevel(t, 0, 9);
    const auto before = ReadLevel(t, 0);
    IDirect3DSurface8* s = Level(t, 0);
    const RECT rect{2, 3, 6, 7};
    ASSERT_EQ(CopyMemoryToSurface(s, nullptr, &rect, white.data(), D3DFMT_A8R8G8B8, 16, nullptr,
                                  &source, FILTER_NONE, 0),
              S_OK);
    const auto after = ReadLevel(t, 0);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const size_t i = static_cast<size_t>(y * 32 + x * 4);
        std::uint32_t now, was;
        std::memcpy(&now, &after[i], 4);
        std::memcpy(&was, &before[i], 4);
        const bool inside = x >= 2 && x < 6 && y >= 3 && y < 7;
        EXPECT_EQ(now, inside ? 0xFFFFFFFFu : was) << x << "," << y;
      }
    }
    s->Release();
    t->Release();
  }
}

// Surfaces whose pixels come in pairs or blocks are locked whole, so a
// rectangle that cuts through a pair or a block still loads, and the
// neighbours that share its pairs and blocks keep their colours. The
// descriptor's extent is the whole surface: a block row written only in part
// is read first, and a small rectangle is no image of its own.
TEST_F(SurfaceLoading, WholeLockFormatsTakeRectanglesThatCutTheirBlocks) {
  const D3DFORMAT formats[] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4,
                               D3DFMT_DXT5, D3DFMT_YUY2, D3DFMT_UYVY};
  const RECT rects[] = {{1, 1, 3, 3}, {0, 0, 8, 2}, {3, 5, 8, 6}};
  constexpr std::uint32_t kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u;
  for (D3DFORMAT format : formats) {
    for (const RECT& r : rects) {
      IDirect3DTexture8* t = MakeTexture(8, 8, 1, format);
      Paint(t, 0, nullptr, kWhite);
      Paint(t, 0, &r, kBlack);
      const auto words = Decode(t, 0);
      for (LONG y = 0; y < 8; ++y) {
        for (LONG x = 0; x < 8; ++x) {
          const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
          const std::uint32_t want = inside ? kBlack : kWhite;
          const std::uint32_t got = words[static_cast<size_t>(y * 8 + x)];
          for (int shift = 0; shift < 32; shift += 8) {
            const int diff =
                static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF);
            ASSERT_LE(diff < 0 ? -diff : diff, 2)
                << std::hex << format << std::dec << " rect " << r.left << "," << r.top << ","
                << r.right << "," << r.bottom << " at " << x << "," << y << ": " << std::hex << got;
          }
        }
      }
      // Read back from the same rectangle: only the black pixels.
      IDirect3DTexture8* out = MakeTexture(static_cast<UINT>(r.right - r.left),
                                           static_cast<UINT>(r.bottom - r.top), 1, D3DFMT_A8R8G8B8);
      IDirect3DSurface8* from = Level(t, 0);
      IDirect3DSurface8* to = Level(out, 0);
      EXPECT_EQ(CopySurfaceToSurface(to, nullptr, nullptr, from, nullptr, &r, FILTER_NONE, 0),
                S_OK);
      for (std::uint32_t word : Decode(out, 0)) {
        EXPECT_LE(word & 0xFFFFFF, 0x020202u) << std::hex << format;
        EXPECT_EQ(word >> 24, 0xFFu) << std::hex << format;
      }
      to->Release();
      from->Release();
      out->Release();
      t->Release();
    }
  }
  EXPECT_EQ(GetD3D8Counters().lockRectSucceeded, GetD3D8Counters().unlockRectCalls);
}

// The levels of two texels and one texel of a block-compressed chain hold
// only the colour they were made of, whatever the unused texels of their
// block held before.
TEST_F(SurfaceLoading, SmallestBlockLevelsKeepTheirColour) {
  for (D3DFORMAT format : {D3DFMT_DXT1, D3DFMT_DXT5}) {
    IDirect3DTexture8* t = MakeTexture(8, 8, 0, format);
    ASSERT_EQ(t->GetLevelCount(), 4u);
    for (UINT l = 1; l < 4; ++l) FillLevel(t, l, 40 + l);
    Paint(t, 0, nullptr, 0xFFFF00FFu);
    ASSERT_EQ(FilterMipChain(t, nullptr, 0, FILTER_BOX), S_OK);
    for (UINT l = 1; l < 4; ++l) {
      for (std::uint32_t word : Decode(t, l)) EXPECT_EQ(word, 0xFFFF00FFu) << format << " " << l;
    }
    t->Release();
  }
}

// Palettes go to their own sides: the source's indices are read with the
// source palette and matched in the destination palette, and a mip chain
// uses its one palette for both. The colour key makes matching source
// pixels transparent black.
TEST_F(SurfaceLoading, PalettesAndColourKeyReachTheirSides) {
  PALETTEENTRY first[256], second[256];
  for (int i = 0; i < 256; ++i) {
    first[i] = PALETTEENTRY{static_cast<BYTE>(i), static_cast<BYTE>(255 - i),
                            static_cast<BYTE>(i * 7), 255};
  }
  for (int i = 0; i < 256; ++i) second[i] = first[(i + 1) % 256];

  IDirect3DTexture8* from = MakeTexture(4, 4, 1, D3DFMT_P8);
  IDirect3DTexture8* to = MakeTexture(4, 4, 1, D3DFMT_P8);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(from->LockRect(0, &locked, nullptr, 0), D3D_OK);
  for (int y = 0; y < 4; ++y)
    std::memset(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch, 7, 4);
  from->UnlockRect(0);
  IDirect3DSurface8* source = Level(from, 0);
  IDirect3DSurface8* destination = Level(to, 0);
  ASSERT_EQ(
      CopySurfaceToSurface(destination, second, nullptr, source, first, nullptr, FILTER_NONE, 0),
      S_OK);
  const auto copied = ReadLevel(to, 0);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(copied[static_cast<size_t>(y * 4 + x)], 6) << x << "," << y;
  }
  source->Release();
  destination->Release();
  from->Release();
  to->Release();

  IDirect3DTexture8* chain = MakeTexture(4, 4, 0, D3DFMT_P8);
  ASSERT_EQ(chain->LockRect(0, &locked, nullptr, 0), D3D_OK);
  for (int y = 0; y < 4; ++y)
    std::memset(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch, 9, 4);
  chain->UnlockRect(0);
  for (UINT l = 1; l < 3; ++l) FillLevel(chain, l, 60 + l);
  ASSERT_EQ(FilterMipChain(chain, second, 0, FILTER_BOX), S_OK);
  EXPECT_EQ(ReadLevel(chain, 1)[0], 9);
  EXPECT_EQ(ReadLevel(chain, 2)[0], 9);
  chain->Release();

  const std::uint32_t pixels[] = {0xFF112233u, 0xFF445566u};
  const RECT pair{0, 0, 2, 1};
  IDirect3DTexture8* keyed = MakeTexture(2, 1, 1, D3DFMT_A8R8G8B8);
  IDirect3DSurface8* s = Level(keyed, 0);
  ASSERT_EQ(CopyMemoryToSurface(s, nullptr, nullptr, pixels, D3DFMT_A8R8G8B8, 8, nullptr, &pair,
                                FILTER_NONE, 0xFF112233u),
            S_OK);
  s->Release();
  const auto words = Decode(keyed, 0);
  EXPECT_EQ(words[0], 0u);
  EXPECT_EQ(words[1], 0xFF445566u);
  keyed->Release();
}

// A failure in the middle of the chain: the levels made before it keep their
// new contents, the failing level and those after it keep the old ones, and
// every lock and level reference is given back.
TEST_F(SurfaceLoading, FailureInsideTheChainKeepsWhatWasMade) {
  IDirect3DTexture8* t = MakeTexture(16, 16, 0, D3DFMT_A8R8G8B8);
  IDirect3DTexture8* reference = MakeTexture(16, 16, 0, D3DFMT_A8R8G8B8);
  for (UINT l = 0; l < 5; ++l) FillLevel(t, l, 50 + l);
  FillLevel(reference, 0, 50);
  ASSERT_EQ(FilterMipChain(reference, nullptr, 0, FILTER_BOX), S_OK);
  const auto before = ReadAll(t);
  const auto made = ReadAll(reference);
  platform::testing::ResetD3D8CallCounters();
  // Locks: level 0 and 1 for the first level, then the source of the second
  // level goes through and its destination fails.
  InjectD3D8Failure(D3D8Failure::LockRect, 3, E_OUTOFMEMORY);
  EXPECT_EQ(FilterMipChain(t, nullptr, 0, FILTER_BOX), E_OUTOFMEMORY);
  platform::testing::ClearD3D8Failures();
  const auto counters = GetD3D8Counters();
  EXPECT_EQ(counters.lockRectCalls, 4);
  EXPECT_EQ(counters.lockRectSucceeded, counters.unlockRectCalls);
  EXPECT_EQ(counters.unlocksWithoutLock, 0);
  EXPECT_EQ(t->AddRef(), 2u);
  t->Release();
  const auto after = ReadAll(t);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], made[1]);
  for (UINT l = 2; l < 5; ++l) EXPECT_EQ(after[l], before[l]) << l;
  t->Release();
  reference->Release();
}

TEST_F(SurfaceLoading, FailedSourceLockIsNotUnlocked) {
  IDirect3DTexture8* t = MakeTexture(8, 8, 0, D3DFMT_A8R8G8B8);
  for (UINT l = 0; l < 4; ++l) FillLevel(t, l, 20 + l);
  const auto before = ReadAll(t);
  const int live = GetD3D8Counters().liveObjects;
  platform::testing::ResetD3D8CallCounters();
  InjectD3D8Failure(D3D8Failure::LockRect, 0, E_FAIL);
  EXPECT_EQ(FilterMipChain(t, nullptr, 0, FILTER_BOX), E_FAIL);
  platform::testing::ClearD3D8Failures();
  EXPECT_EQ(GetD3D8Counters().lockRectCalls, 1);
  EXPECT_EQ(GetD3D8Counters().unlockRectCalls, 0);
  EXPECT_EQ(GetD3D8Counters().liveObjects, live);
  EXPECT_EQ(t->AddRef(), 2u);  // both level references were given back
  t->Release();
  EXPECT_EQ(ReadAll(t), before);
  t->Release();
}

// A conversion that fails (colour into a signed format) still unlocks both
// surfaces, and the failure comes back.
TEST_F(SurfaceLoading, FailedConversionStillUnlocksBoth) {
  IDirect3DTexture8* from = MakeTexture(4, 4, 1, D3DFMT_A8R8G8B8);
  IDirect3DTexture8* to = MakeTexture(4, 4, 1, D3DFMT_V8U8);
  IDirect3DSurface8* source = Level(from, 0);
  IDirect3DSurface8* destination = Level(to, 0);
  platform::testing::ResetD3D8CallCounters();
  EXPECT_EQ(
      CopySurfaceToSurface(destination, nullptr, nullptr, source, nullptr, nullptr, FILTER_NONE, 0),
      E_FAIL);
  const auto counters = GetD3D8Counters();
  EXPECT_EQ(counters.lockRectSucceeded, 2);
  EXPECT_EQ(counters.unlockRectCalls, 2);
  EXPECT_EQ(counters.unlocksWithoutLock, 0);
  source->Release();
  destination->Release();
  from->Release();
  to->Release();
}

// The feedback target is a render-target texture: its levels do not lock,
// so the regeneration returns that failure and every level stays as it was.
TEST_F(SurfaceLoading, RenderTargetTextureReturnsTheLockFailure) {
  IDirect3DTexture8* t =
      MakeTexture(1024, 1024, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
  const int live = GetD3D8Counters().liveObjects;
  platform::testing::ResetD3D8CallCounters();
  EXPECT_EQ(FilterMipChain(t, nullptr, 0, FILTER_BOX), D3DERR_INVALIDCALL);
  EXPECT_EQ(GetD3D8Counters().lockRectCalls, 1);
  EXPECT_EQ(GetD3D8Counters().unlockRectCalls, 0);
  EXPECT_EQ(GetD3D8Counters().liveObjects, live);
  EXPECT_EQ(t->Release(), 0u);
}

// With FILTER_DEFAULT a copy from memory takes the triangle filter with
// dither, and a surface-to-surface copy decides by the source's format.
TEST_F(SurfaceLoading, DefaultFilterOfCopiesFromMemoryAndSurfaces) {
  test_support::GuardedBuffer memory = GuardedWords(
      5 * 3, [](std::size_t i) { return 0xFF000000u | static_cast<std::uint32_t>(i * 0x0B1D07); });
  const RECT source{0, 0, 5, 3};
  std::vector<std::vector<BYTE>> results;
  for (DWORD filter : {FILTER_DEFAULT, FILTER_TRIANGLE | FILTER_DITHER}) {
    IDirect3DTexture8* t = MakeTexture(3, 2, 1, D3DFMT_R5G6B5);
    IDirect3DSurface8* s = Level(t, 0);
    ASSERT_EQ(CopyMemoryToSurface(s, nullptr, nullptr, memory.data(), D3DFMT_A8R8G8B8, 20, nullptr,
                                  &source, filter, 0),
              S_OK);
    results.push_back(ReadLevel(t, 0));
    s->Release();
    t->Release();
  }
  EXPECT_EQ(results[0], results[1]);

  // A signed source: the point filter with dither, the only one that can
  // resize it.
  IDirect3DTexture8* signedFrom = MakeTexture(8, 8, 1, D3DFMT_Q8W8V8U8);
  IDirect3DTexture8* signedTo = MakeTexture(4, 4, 1, D3DFMT_Q8W8V8U8);
  FillLevel(signedFrom, 0, 31);
  IDirect3DSurface8* from = Level(signedFrom, 0);
  IDirect3DSurface8* to = Level(signedTo, 0);
  EXPECT_EQ(CopySurfaceToSurface(to, nullptr, nullptr, from, nullptr, nullptr, FILTER_DEFAULT, 0),
            S_OK);
  const auto byDefault = ReadLevel(signedTo, 0);
  EXPECT_EQ(CopySurfaceToSurface(to, nullptr, nullptr, from, nullptr, nullptr,
                                 FILTER_POINT | FILTER_DITHER, 0),
            S_OK);
  EXPECT_EQ(ReadLevel(signedTo, 0), byDefault);
  from->Release();
  to->Release();
  signedFrom->Release();
  signedTo->Release();
}

}  // namespace
