// The DXT block routines: any stored block decodes, and any texels encode to
// the same bytes through the single-block encoders and the batch encoders.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "surface/dxt_alpha_block.h"
#include "surface/dxt_color_block.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  std::uint8_t stored[16];
  for (std::uint8_t& b : stored) b = in.Byte();
  std::uint32_t decoded[16];
  DecodeDxt1Block(stored, decoded);
  DecodeDxt3Block(stored, decoded);
  DecodeDxt5Block(stored, decoded);

  // Texels with few distinct values now and then, so flat blocks, keyed
  // blocks and ties come up as often as noise.
  const std::size_t count = 1 + in.Below(6);
  const std::uint32_t mask = in.Flag() ? 0xFFFFFFFFu : 0x80C0C0C0u | in.Word();
  std::vector<std::uint32_t> texels(16 * count);
  for (std::uint32_t& t : texels) t = in.Word() & mask;

  std::vector<std::uint8_t> batch(16 * count), single(16 * count);
  EncodeDxt1Blocks(texels.data(), count, batch.data(), 8);
  for (std::size_t k = 0; k < count; ++k) {
    std::uint32_t copy[16];
    std::memcpy(copy, &texels[16 * k], sizeof copy);
    EncodeDxt1Block(copy, &single[8 * k]);
  }
  Require(std::memcmp(batch.data(), single.data(), 8 * count) == 0,
          "DXT1 batch blocks equal single blocks");

  EncodeOpaqueColorBlocks(texels.data(), count, batch.data(), 8);
  for (std::size_t k = 0; k < count; ++k) {
    ColorBlock block;
    EncodeOpaqueColorBlock(&texels[16 * k], &block);
    StoreColorBlock(block, &single[8 * k]);
  }
  Require(std::memcmp(batch.data(), single.data(), 8 * count) == 0,
          "opaque batch blocks equal single blocks");

  EncodeDxt3Blocks(texels.data(), count, batch.data());
  for (std::size_t k = 0; k < count; ++k) EncodeDxt3Block(&texels[16 * k], &single[16 * k]);
  Require(batch == single, "DXT3 batch blocks equal single blocks");

  EncodeDxt5Blocks(texels.data(), count, batch.data());
  for (std::size_t k = 0; k < count; ++k) EncodeDxt5Block(&texels[16 * k], &single[16 * k]);
  Require(batch == single, "DXT5 batch blocks equal single blocks");
  return 0;
}
