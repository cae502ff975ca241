// The common conversions, measured the way a caller meets them: whole calls
// of ConvertImage on picture-like images (eight different 1024 x 1024
// pictures, taken in turn; one 1920 x 1080 frame for YUY2). Argument
// `fast`: 1 with the fast conversions, 0 with the general path alone.
// Counted in pixels of the destination, except the 2:1 box, which counts the
// source pixels it reads (a quarter of that is written).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/surface_codecs/picture.h"
#include "surface/convert_image.h"
#include "surface/fast_conversions.h"

namespace {

constexpr UINT kSide = 1024;
// Eight A8R8G8B8 sources of 1024 * 1024 * 4 = 4 MiB come to 32 MiB; in DXT1 each is 512 KiB.
constexpr int kPictures = 8;

// Holds pitch * rows bytes, where rows are pixel rows for plain formats and block rows for DXT;
// width and height stay in pixels for the desc.
struct Memory {
  DWORD format;
  UINT width, height;
  LONG rowPitch;
  std::vector<BYTE> bytes;
  Memory(DWORD f, UINT w, UINT h, LONG pitch, std::size_t rows)
      : format(f),
        width(w),
        height(h),
        rowPitch(pitch),
        bytes(static_cast<std::size_t>(pitch) * rows) {}
  ImageDesc Desc() {
    ImageDesc d;
    d.bits = bytes.data();
    d.format = format;
    d.rowPitch = rowPitch;
    d.extent = d.box = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height), 0, 1};
    return d;
  }
};

// Tightly packed rows: YUY2 at 1920 pixels and 2 bytes gives a pitch of 3840 and 1080 rows.
Memory Plain(DWORD format, UINT w, UINT h, UINT bytesPerPixel) {
  return Memory(format, w, h, static_cast<LONG>(w * bytesPerPixel), h);
}

// Partial blocks round up: 700 pixels give (700 + 3) / 4 = 175 blocks, a DXT1 pitch of 1400 bytes
// and 175 block rows; any format other than DXT1 gets 16-byte blocks.
Memory Blocks(DWORD format, UINT w, UINT h) {
  const UINT blockBytes = format == D3DFMT_DXT1 ? 8 : 16;
  return Memory(format, w, h, static_cast<LONG>((w + 3) / 4 * blockBytes), (h + 3) / 4);
}

// The pictures, converted once (through the general path) into `format`.
std::vector<Memory> Pictures(DWORD format, UINT w, UINT h, int count) {
  std::vector<Memory> pictures;
  for (int i = 0; i < count; ++i) {
    ArgbImage picture(w, h, static_cast<unsigned>(i));
    // Only DXT1, DXT5 and YUY2 get their own layout; every other format gets 4 bytes per pixel, so
    // this suits 4-byte formats alone.
    Memory m = format == D3DFMT_DXT1 || format == D3DFMT_DXT5 ? Blocks(format, w, h)
               : format == D3DFMT_YUY2                        ? Plain(format, w, h, 2)
                                                              : Plain(format, w, h, 4);
    ImageDesc to = m.Desc();
    // The result is not checked, and the ArgbImage is dropped once converted.
    ConvertImage(to, picture.Desc(), FILTER_NONE);
    // Moving a Memory keeps its byte buffer, and Desc reads bytes.data() afresh on each call, so
    // descs taken later point at the stored copy.
    pictures.push_back(std::move(m));
  }
  return pictures;
}

void Run(benchmark::State& state, std::vector<Memory>& sources, Memory& target, DWORD filter,
         std::int64_t pixelsPerCall) {
  // range(0) sets the fast-conversion switch for the whole run; it is set back to on afterwards,
  // so later benchmarks start with fast conversions enabled.
  SetFastConversionsEnabled(state.range(0) != 0);
  std::size_t next = 0;
  for (auto _ : state) {
    ImageDesc to = target.Desc();
    if (ConvertImage(to, sources[next].Desc(), filter) != S_OK)
      state.SkipWithError("conversion failed");
    // Sources are taken round-robin; with one source, as for YUY2, every call reads the same
    // frame.
    next = (next + 1) % sources.size();
    benchmark::DoNotOptimize(target.bytes.data());
    benchmark::ClobberMemory();
  }
  SetFastConversionsEnabled(true);
  state.SetItemsProcessed(state.iterations() * pixelsPerCall);
}

void BM_Yuy2ToA8R8G8B8_1080p(benchmark::State& state) {
  auto sources = Pictures(D3DFMT_YUY2, 1920, 1080, 1);
  Memory target = Plain(D3DFMT_A8R8G8B8, 1920, 1080, 4);
  Run(state, sources, target, FILTER_NONE, 1920 * 1080);
}
BENCHMARK(BM_Yuy2ToA8R8G8B8_1080p)->ArgName("fast")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_Dxt1ToA8R8G8B8(benchmark::State& state) {
  auto sources = Pictures(D3DFMT_DXT1, kSide, kSide, kPictures);
  Memory target = Plain(D3DFMT_A8R8G8B8, kSide, kSide, 4);
  Run(state, sources, target, FILTER_NONE, kSide * kSide);
}
BENCHMARK(BM_Dxt1ToA8R8G8B8)->ArgName("fast")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_A8R8G8B8ToR5G6B5Dithered(benchmark::State& state) {
  auto sources = Pictures(D3DFMT_A8R8G8B8, kSide, kSide, kPictures);
  Memory target = Plain(D3DFMT_R5G6B5, kSide, kSide, 2);
  Run(state, sources, target, FILTER_NONE | FILTER_DITHER, kSide * kSide);
}
BENCHMARK(BM_A8R8G8B8ToR5G6B5Dithered)
    ->ArgName("fast")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);

void BM_BoxHalveX8R8G8B8(benchmark::State& state) {
  auto sources = Pictures(D3DFMT_X8R8G8B8, kSide, kSide, kPictures);
  Memory target = Plain(D3DFMT_X8R8G8B8, kSide / 2, kSide / 2, 4);
  // Counted in the 1024 * 1024 source pixels read; the target holds 512 * 512.
  Run(state, sources, target, FILTER_BOX, kSide * kSide);
}
BENCHMARK(BM_BoxHalveX8R8G8B8)->ArgName("fast")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_Triangle1024To700(benchmark::State& state) {
  auto sources = Pictures(D3DFMT_A8R8G8B8, kSide, kSide, kPictures);
  Memory target = Plain(D3DFMT_A8R8G8B8, 700, 700, 4);
  Run(state, sources, target, FILTER_TRIANGLE, 700 * 700);
}
// Registered with fast = 1 only, like the DXT1 encoding below.
BENCHMARK(BM_Triangle1024To700)->ArgName("fast")->Arg(1)->Unit(benchmark::kMillisecond);

void BM_A8R8G8B8ToDxt1(benchmark::State& state) {
  auto sources = Pictures(D3DFMT_A8R8G8B8, kSide, kSide, kPictures);
  Memory target = Blocks(D3DFMT_DXT1, kSide, kSide);
  Run(state, sources, target, FILTER_NONE, kSide * kSide);
}
BENCHMARK(BM_A8R8G8B8ToDxt1)->ArgName("fast")->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
