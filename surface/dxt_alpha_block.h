// The alpha halves of the 16-byte DXT blocks (DXT2 to DXT5): bytes 0-7 hold
// alpha, bytes 8-15 a colour block encoded opaque. Explicit alpha (DXT2, DXT3)
// keeps 4 bits per pixel; interpolated alpha (DXT4, DXT5) two 8-bit endpoints
// and a 3-bit index per pixel. Premultiplied colour (DXT2, DXT4) is the
// codec's business; these routines are the same for both members of a pair.
#pragma once

#include <cstddef>
#include <cstdint>

// The eight alphas of an interpolated block's palette. alpha0 > alpha1 gives
// eight steps; otherwise six steps and then 0 and 255.
void BuildAlphaPalette(std::uint8_t alpha0, std::uint8_t alpha1, std::uint8_t palette[8]);

void EncodeDxt3Block(const std::uint32_t pixels[16], std::uint8_t* block);
void DecodeDxt3Block(const std::uint8_t* block, std::uint32_t pixels[16]);
void EncodeDxt5Block(const std::uint32_t pixels[16], std::uint8_t* block);
void DecodeDxt5Block(const std::uint8_t* block, std::uint32_t pixels[16]);

// The same bytes as the single-block encoders for `count` blocks; block k's
// pixels are pixels[16k .. 16k + 15] and its 16 bytes go to out + 16k.
void EncodeDxt3Blocks(const std::uint32_t* pixels, std::size_t count, std::uint8_t* out);
void EncodeDxt5Blocks(const std::uint32_t* pixels, std::size_t count, std::uint8_t* out);
