/*
 * Google Benchmark timings of surface routines, each taken against data built once before its
 * timed loop: a plain memcpy of a 1024x1024 X8R8G8B8 image as the baseline, the packed 2:1 box
 * reduction and its reference version on that image, A8R8G8B8 to R5G6B5 conversion with and
 * without dithering, and row writes into an 8-bit palettized image. Image owns a tightly packed
 * buffer of pseudo-random bytes, and its Desc hands that buffer to CreatePixelCodec or
 * ConvertImage as an ImageDesc. Both reductions report the source bytes they read, so their
 * throughput lines up with the memcpy figure.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "surface/convert_image.h"
#include "surface/fast_paths.h"
#include "surface/pixel_codec.h"

namespace {

// Holds width * height * bytesPerPixel bytes with no padding between rows; format is a D3DFMT code
// the codecs read.
struct Image {
  DWORD format;
  UINT width, height, bytesPerPixel;
  std::vector<BYTE> memory;

  Image(DWORD imageFormat, UINT w, UINT h, UINT bytes)
      : format(imageFormat),
        width(w),
        height(h),
        bytesPerPixel(bytes),
        memory(static_cast<std::size_t>(w) * h * bytes) {
    // Fixed seed, so every Image and every run gets the same bytes; each byte is the top eight
    // bits of the next step of a linear congruential generator, whose high bits vary more than its
    // low ones.
    std::uint32_t state = 12345;
    for (BYTE& b : memory) {
      state = state * 1664525u + 1013904223u;
      b = static_cast<BYTE>(state >> 24);
    }
  }

  // The desc points into memory, so it is valid only while this Image lives and memory is not
  // resized; box equal to extent selects the whole image.
  ImageDesc Desc() {
    ImageDesc desc;
    desc.bits = memory.data();
    desc.format = format;
    desc.rowPitch = static_cast<LONG>(width * bytesPerPixel);
    desc.extent = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height), 0, 1};
    desc.box = desc.extent;
    return desc;
  }
};

// The baseline the packed reduction is held against: copying the same
// source bytes once.
void BM_MemcpySource1024(benchmark::State& state) {
  // 1024 * 1024 * 4 = 4 MiB copied per iteration.
  Image source(D3DFMT_X8R8G8B8, 1024, 1024, 4);
  std::vector<BYTE> target(source.memory.size());
  for (auto _ : state) {
    std::memcpy(target.data(), source.memory.data(), source.memory.size());
    benchmark::DoNotOptimize(target.data());
    // DoNotOptimize and ClobberMemory keep the compiler from dropping the copy as a store nobody
    // reads.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * source.memory.size());
}
BENCHMARK(BM_MemcpySource1024);

// Reduce is either BoxHalvePacked or BoxHalvePackedReference, so both run on identical images and
// codecs; 1024x1024 halves to 512x512.
template <HRESULT (*Reduce)(const PixelCodec&, PixelCodec&)>
void ReduceX8R8G8B8(benchmark::State& state) {
  Image source(D3DFMT_X8R8G8B8, 1024, 1024, 4);
  Image destination(D3DFMT_X8R8G8B8, 512, 512, 4);
  // The codecs are built once, outside the timed loop, so only the reduction itself is measured.
  auto from = CreatePixelCodec(source.Desc());
  auto to = CreatePixelCodec(destination.Desc());
  for (auto _ : state) {
    // The HRESULT is kept alive but not checked.
    benchmark::DoNotOptimize(Reduce(*from, *to));
    benchmark::ClobberMemory();
  }
  // Bytes read, so the figure compares directly with the memcpy above.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * source.memory.size());
}

void BM_BoxHalvePackedX8R8G8B8_1024(benchmark::State& state) {
  ReduceX8R8G8B8<BoxHalvePacked>(state);
}
BENCHMARK(BM_BoxHalvePackedX8R8G8B8_1024);

void BM_BoxHalvePackedReferenceX8R8G8B8_1024(benchmark::State& state) {
  ReduceX8R8G8B8<BoxHalvePackedReference>(state);
}
BENCHMARK(BM_BoxHalvePackedReferenceX8R8G8B8_1024);

void BM_ConvertA8R8G8B8ToR5G6B5_1024(benchmark::State& state) {
  // range(0) is the dither switch: 0 gives FILTER_NONE alone, 1 adds FILTER_DITHER.
  const DWORD filter = FILTER_NONE | (state.range(0) != 0 ? FILTER_DITHER : 0);
  Image source(D3DFMT_A8R8G8B8, 1024, 1024, 4);
  Image destination(D3DFMT_R5G6B5, 1024, 1024, 2);
  const ImageDesc sourceDesc = source.Desc();
  for (auto _ : state) {
    // The destination desc is built anew each pass, so every call starts from the same
    // description.
    ImageDesc destinationDesc = destination.Desc();
    benchmark::DoNotOptimize(ConvertImage(destinationDesc, sourceDesc, filter));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1024 * 1024);
}
BENCHMARK(BM_ConvertA8R8G8B8ToR5G6B5_1024)->ArgName("dither")->Arg(0)->Arg(1);

// 256 rows of 256 pixels into P8 with all 256 palette entries in use: each
// pixel costs a full palette scan.
void BM_WriteP8FullPalette_256(benchmark::State& state) {
  // Red is i, green and blue are i * 3 and i * 7 cut to a byte by the cast, so they wrap (i = 100
  // gives green 44, blue 188); the last field, the flags, is 255.
  std::vector<PALETTEENTRY> palette(256);
  for (int i = 0; i < 256; ++i) {
    palette[i] = {static_cast<BYTE>(i), static_cast<BYTE>(i * 3), static_cast<BYTE>(i * 7), 255};
  }
  Image destination(D3DFMT_P8, 256, 256, 1);
  ImageDesc desc = destination.Desc();
  // The palette has to be on the desc before CreatePixelCodec builds the codec from it.
  desc.palette = palette.data();
  auto codec = CreatePixelCodec(desc);
  std::vector<Color4> row(256);
  for (int x = 0; x < 256; ++x) {
    // Red rises and green falls across the row; blue steps by 5 modulo 256 (x = 60 gives 300 % 256
    // = 44), so neighbouring pixels match different palette entries.
    row[x] = {x / 255.0f, (255 - x) / 255.0f, (x * 5 % 256) / 255.0f, 1.0f};
  }
  for (auto _ : state) {
    // The same row goes to all 256 rows, so a pass is 65536 palette lookups.
    for (UINT y = 0; y < 256; ++y) codec->WriteRow(y, 0, row.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 256 * 256);
}
BENCHMARK(BM_WriteP8FullPalette_256);

}  // namespace
