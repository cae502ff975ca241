// DXT colour blocks: the 8-byte block that all five DXT formats share, and the
// whole DXT1 block with its one-bit transparency.
//
// Block pixels are sixteen A8R8G8B8 words (A << 24 | R << 16 | G << 8 | B),
// pixel i at row i / 4 and column i % 4 of the 4x4 block.
//
// The encoder fits two 5:6:5 endpoints along the principal axis of the block's
// colours, measured in a space where each channel is scaled by how much it
// matters to the eye (blue, green, red order throughout: it decides ties and
// the order in which the segment is clipped). Every routine here works on
// fixed arrays on the stack: no state, no allocation, no failure.
#pragma once

#include <cstddef>
#include <cstdint>

struct ColorBlock {
  std::uint16_t color0;  // 5:6:5, red in bits 11-15, green 5-10, blue 0-4
  std::uint16_t color1;
  std::uint32_t indices;  // the 2-bit index of pixel i in bits 2i and 2i+1
};
static_assert(sizeof(ColorBlock) == 8);

// Plain truncation of the 8-bit channels, no rounding.
std::uint16_t PackRgb565(unsigned red, unsigned green, unsigned blue);
// Bit replication back to 8 bits; the result is R << 16 | G << 8 | B with alpha 0.
std::uint32_t ExpandRgb565(std::uint16_t color);

// The block as stored: little-endian fields, 8 bytes.
void StoreColorBlock(const ColorBlock& block, std::uint8_t* bytes);
ColorBlock LoadColorBlock(const std::uint8_t* bytes);

// A pixel is keyed (becomes transparent) when each of its R, G and B lies
// between those of keyLow and keyHigh, both included; alpha is not looked at.
// Opaque blocks end with color0 >= color1, blocks with keyed pixels with
// color0 <= color1 (the three-colour palette, index 3 transparent).
void EncodeColorBlock(const std::uint32_t pixels[16], ColorBlock* block, std::uint32_t keyLow,
                      std::uint32_t keyHigh);
// EncodeColorBlock with a key range that keys nothing.
void EncodeOpaqueColorBlock(const std::uint32_t pixels[16], ColorBlock* block);
// Both endpoints one colour: pixel 0's, or, when some pixels are keyed, that of
// the last opaque pixel. Keyed pixels get index 3, opaque ones index 0.
void EncodeFlatColorBlock(const std::uint32_t pixels[16], ColorBlock* block,
                          std::uint16_t opaqueMask);
// Cuts the segment e0-e1 (weighted colours, blue, green, red) back to the box
// from 0 to each channel's weight.
void ClipSegmentToBox(float e0[3], float e1[3]);

void DecodeColorBlock(const ColorBlock& block, std::uint32_t pixels[16]);

// Alpha 128 and above is opaque, 127 and below transparent. The pixels may be
// overwritten (transparent ones take the key colour).
void EncodeDxt1Block(std::uint32_t pixels[16], std::uint8_t* block);
// Transparent pixels decode to the value 0 as a whole.
void DecodeDxt1Block(const std::uint8_t* block, std::uint32_t pixels[16]);
// `count` DXT1 blocks side by side (8 bytes apart) into the four image rows
// they cover: row r of the 4 * count texels at rows + r * rowStride. The same
// texels as DecodeDxt1Block, bit for bit.
void DecodeDxt1BlockRow(const std::uint8_t* blocks, std::size_t count, std::uint32_t* rows,
                        std::size_t rowStride);

// The fast encoders: the same blocks as EncodeDxt1Block and
// EncodeOpaqueColorBlock, bit for bit, for `count` blocks at once. Block k's
// pixels are pixels[16k .. 16k + 15] (left unchanged) and its 8 bytes go to
// out + k * outStride.
void EncodeDxt1Blocks(const std::uint32_t* pixels, std::size_t count, std::uint8_t* out,
                      std::size_t outStride);
void EncodeOpaqueColorBlocks(const std::uint32_t* pixels, std::size_t count, std::uint8_t* out,
                             std::size_t outStride);
