/*
 * Google Benchmark timings of the DXT block encoders and decoders on their own, of whole
 * ConvertImage calls between A8R8G8B8 and DXT1 or DXT5, of triangle resampling, and of the YUY2
 * codec reading or writing every row of a 1920x1080 frame. The source pixels come from ArgbImage,
 * cut into 4x4 blocks for the block-level runs; BlockImage holds the compressed side for the whole
 * conversions, and Yuy2Frame the YUY2 one. SetPixels records every run as pixels per second, so
 * block-level and whole-conversion figures compare directly.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/surface_codecs/picture.h"
#include "surface/convert_image.h"
#include "surface/dxt_alpha_block.h"
#include "surface/dxt_color_block.h"
#include "surface/pixel_codec.h"

namespace {

// One block stands for 4x4 pixels, 8 bytes in DXT1 and 16 in any other format; the sizes divide
// down with truncation, so width and height are expected to be multiples of 4. The buffer starts
// zeroed and is only filled by a conversion.
struct BlockImage {
  DWORD format;
  UINT width, height, blockBytes;
  std::vector<BYTE> memory;
  BlockImage(DWORD f, UINT w, UINT h)
      : format(f),
        width(w),
        height(h),
        blockBytes(f == D3DFMT_DXT1 ? 8 : 16),
        memory(static_cast<std::size_t>(w / 4) * (h / 4) * blockBytes) {}
  ImageDesc Desc() {
    ImageDesc d;
    d.bits = memory.data();
    d.format = format;
    // Bytes in one row of blocks: for 1024 pixels in DXT1, 256 blocks of 8 bytes give 2048.
    d.rowPitch = static_cast<LONG>(width / 4 * blockBytes);
    d.extent = d.box = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height), 0, 1};
    return d;
  }
};

// 1024x1024 pixels make 65536 blocks of 16 pixels.
constexpr UINT kDxtSize = 1024;

void SetPixels(benchmark::State& state, std::size_t perIteration) {
  // Items here are pixels, so throughput reads as pixels per second.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * perIteration));
}

// Block level: the encoders and decoders alone, 1024x1024 pixels per pass.
void BM_Dxt1EncodeStraightforward(benchmark::State& state) {
  // Blocks(true) forces alpha to 255, as DXT1 is encoded opaque here; 16 pixels become 8 bytes, so
  // the output is half as many bytes as there are pixels.
  const std::vector<std::uint32_t> blocks = ArgbImage(kDxtSize, kDxtSize).Blocks(true);
  std::vector<BYTE> out(blocks.size() / 2);
  for (auto _ : state) {
    for (std::size_t k = 0; k < blocks.size() / 16; ++k) {
      std::uint32_t copy[16];
      // Each block passes through a local array of 16 pixels before encoding; that copy is part of
      // the timed cost.
      std::memcpy(copy, &blocks[16 * k], sizeof copy);
      EncodeDxt1Block(copy, &out[8 * k]);
    }
    benchmark::DoNotOptimize(out.data());
  }
  SetPixels(state, blocks.size());
}
BENCHMARK(BM_Dxt1EncodeStraightforward)->Unit(benchmark::kMillisecond);

void BM_Dxt1EncodeBatch(benchmark::State& state) {
  const std::vector<std::uint32_t> blocks = ArgbImage(kDxtSize, kDxtSize).Blocks(true);
  std::vector<BYTE> out(blocks.size() / 2);
  for (auto _ : state) {
    EncodeDxt1Blocks(blocks.data(), blocks.size() / 16, out.data(), 8);
    benchmark::DoNotOptimize(out.data());
  }
  SetPixels(state, blocks.size());
}
BENCHMARK(BM_Dxt1EncodeBatch)->Unit(benchmark::kMillisecond);

void BM_Dxt5EncodeBatch(benchmark::State& state) {
  // Blocks(false) keeps the picture's alpha for DXT5, whose 16-byte blocks make the output one
  // byte per pixel.
  const std::vector<std::uint32_t> blocks = ArgbImage(kDxtSize, kDxtSize).Blocks(false);
  std::vector<BYTE> out(blocks.size());
  for (auto _ : state) {
    EncodeDxt5Blocks(blocks.data(), blocks.size() / 16, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  SetPixels(state, blocks.size());
}
BENCHMARK(BM_Dxt5EncodeBatch)->Unit(benchmark::kMillisecond);

template <bool kDxt5>
void BM_DxtDecodeBlocks(benchmark::State& state) {
  // The image is encoded once, before timing, so the loop measures decoding alone; DXT1 gets
  // opaque blocks as in its encoder runs.
  const std::vector<std::uint32_t> blocks = ArgbImage(kDxtSize, kDxtSize).Blocks(!kDxt5);
  // count is 65536 blocks for a 1024x1024 image; bytes is the size of one encoded block.
  const std::size_t count = blocks.size() / 16, bytes = kDxt5 ? 16 : 8;
  std::vector<BYTE> encoded(count * bytes);
  if (kDxt5)
    EncodeDxt5Blocks(blocks.data(), count, encoded.data());
  else
    EncodeDxt1Blocks(blocks.data(), count, encoded.data(), 8);
  std::vector<std::uint32_t> out(blocks.size());
  for (auto _ : state) {
    for (std::size_t k = 0; k < count; ++k) {
      if (kDxt5)
        DecodeDxt5Block(&encoded[bytes * k], &out[16 * k]);
      else
        DecodeDxt1Block(&encoded[bytes * k], &out[16 * k]);
    }
    benchmark::DoNotOptimize(out.data());
  }
  SetPixels(state, blocks.size());
}
// Name gives the two instantiations readable names in the report.
BENCHMARK(BM_DxtDecodeBlocks<false>)->Name("BM_Dxt1DecodeBlocks")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DxtDecodeBlocks<true>)->Name("BM_Dxt5DecodeBlocks")->Unit(benchmark::kMillisecond);

// Whole conversions through the codecs: A8R8G8B8 <-> DXT, 1024x1024.
void BM_ConvertArgbToDxt(benchmark::State& state) {
  // range(0) carries the D3DFMT code itself, as registered with Arg(D3DFMT_DXT1) and
  // Arg(D3DFMT_DXT5).
  const DWORD format = static_cast<DWORD>(state.range(0));
  ArgbImage source(kDxtSize, kDxtSize);
  BlockImage target(format, kDxtSize, kDxtSize);
  for (auto _ : state) {
    ImageDesc d = target.Desc();
    if (ConvertImage(d, source.Desc(), FILTER_NONE) != S_OK)
      state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(target.memory.data());
  }
  SetPixels(state, source.pixels.size());
}
BENCHMARK(BM_ConvertArgbToDxt)->Arg(D3DFMT_DXT1)->Arg(D3DFMT_DXT5)->Unit(benchmark::kMillisecond);

void BM_ConvertDxtToArgb(benchmark::State& state) {
  const DWORD format = static_cast<DWORD>(state.range(0));
  ArgbImage image(kDxtSize, kDxtSize);
  BlockImage blocks(format, kDxtSize, kDxtSize);
  ImageDesc d = blocks.Desc();
  // The blocks are filled once, untimed and unchecked; each pass then decodes them back into the
  // picture's own pixels, overwriting the source it came from.
  ConvertImage(d, image.Desc(), FILTER_NONE);
  for (auto _ : state) {
    ImageDesc out = image.Desc();
    if (ConvertImage(out, blocks.Desc(), FILTER_NONE) != S_OK)
      state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(image.pixels.data());
  }
  SetPixels(state, image.pixels.size());
}
BENCHMARK(BM_ConvertDxtToArgb)->Arg(D3DFMT_DXT1)->Arg(D3DFMT_DXT5)->Unit(benchmark::kMillisecond);

// Triangle resampling 1024x1024 -> 700x700, counted in destination pixels.
void BM_TriangleResample1024To700(benchmark::State& state) {
  ArgbImage source(1024, 1024), target(700, 700);
  for (auto _ : state) {
    ImageDesc d = target.Desc();
    if (ConvertImage(d, source.Desc(), FILTER_TRIANGLE) != S_OK)
      state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(target.pixels.data());
  }
  // Counted in destination pixels: 700 * 700 = 490000 per pass.
  SetPixels(state, target.pixels.size());
}
BENCHMARK(BM_TriangleResample1024To700)->Unit(benchmark::kMillisecond);

// The YUY2 codec alone, 1920x1080: every row read, or every row written.
struct Yuy2Frame {
  // Two bytes per pixel, 1920 * 1080 * 2 = 4147200 bytes, with every byte between 16 and 235.
  std::vector<BYTE> memory = std::vector<BYTE>(1920 * 1080 * 2);
  Yuy2Frame() {
    for (std::size_t i = 0; i < memory.size(); ++i)
      memory[i] = static_cast<BYTE>(16 + (i * 7) % 220);
  }
  ImageDesc Desc() {
    ImageDesc d;
    d.bits = memory.data();
    d.format = D3DFMT_YUY2;
    // 1920 pixels at 2 bytes make 3840 bytes per row.
    d.rowPitch = 1920 * 2;
    d.extent = d.box = {0, 0, 1920, 1080, 0, 1};
    return d;
  }
};

void BM_Yuy2ReadRows1080p(benchmark::State& state) {
  Yuy2Frame frame;
  std::vector<Color4> row(1920);
  for (auto _ : state) {
    // The codec is created inside the timed loop, so its creation counts in every pass.
    const std::unique_ptr<PixelCodec> codec = CreatePixelCodec(frame.Desc());
    for (UINT y = 0; y < 1080; ++y) codec->ReadRow(y, 0, row.data());
    benchmark::DoNotOptimize(row.data());
  }
  SetPixels(state, 1920 * 1080);
}
BENCHMARK(BM_Yuy2ReadRows1080p)->Unit(benchmark::kMillisecond);

void BM_Yuy2WriteRows1080p(benchmark::State& state) {
  Yuy2Frame frame;
  std::vector<Color4> row(1920);
  // Only the first channel varies along the row; the rest are fixed.
  for (UINT x = 0; x < 1920; ++x) row[x] = {static_cast<float>(x) / 1920.0f, 0.5f, 0.25f, 1.0f};
  for (auto _ : state) {
    {
      // The inner scope ends the codec inside the timed pass, before the frame is marked as used,
      // so anything its destruction does is timed too.
      const std::unique_ptr<PixelCodec> codec = CreatePixelCodec(frame.Desc());
      for (UINT y = 0; y < 1080; ++y) codec->WriteRow(y, 0, row.data());
    }
    benchmark::DoNotOptimize(frame.memory.data());
  }
  SetPixels(state, 1920 * 1080);
}
BENCHMARK(BM_Yuy2WriteRows1080p)->Unit(benchmark::kMillisecond);

}  // namespace
