// The per-pixel codecs' fast row loops against their one-pixel reference
// loops: a row of any bytes must read as the same floats, and a row of any
// floats (NaN, infinities and values far outside 0..1 included) must store as
// the same bytes, at every position of the dither pattern, with and without
// colour key and palette.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_formats.h"
#include "fuzz/fuzz_image.h"
#include "fuzz/fuzz_input.h"
#include "surface/pixel_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const DWORD format = ChooseFormat(in.Byte());
  // The pair and block formats have no per-pixel reference loops.
  if (!FindPixelFormat(format).known || StorageOf(format).unitWidth != 1) return 0;
  const unsigned bytesPerPixel = StorageOf(format).unitBytes;
  const unsigned width = 1 + in.Below(70);
  const UINT y = in.Below(4), z = in.Below(4);

  std::vector<PALETTEENTRY> palette(256);
  in.FillRest(reinterpret_cast<std::uint8_t*>(palette.data()), palette.size() * sizeof palette[0]);
  ImageDesc desc;
  desc.format = format;
  desc.rowPitch = static_cast<LONG>(width * bytesPerPixel);
  desc.slicePitch = desc.rowPitch * 4;
  desc.extent = desc.box = {0, 0, static_cast<LONG>(width), 4, 0, 4};
  desc.dither = in.Flag();
  desc.colorKey = in.Flag() ? in.Word() : 0;
  desc.palette = in.Flag() ? palette.data() : nullptr;

  // Reading: one row of stored bytes, the rest of the image never touched.
  std::vector<std::uint8_t> image(static_cast<std::size_t>(desc.slicePitch) * 4);
  in.FillRest(image.data(), image.size());
  desc.bits = image.data();
  const std::unique_ptr<PixelCodec> fast = CreatePixelCodec(desc);
  const std::unique_ptr<PixelCodec> reference = CreateReferencePixelCodec(desc);
  Require(fast && reference, "every per-pixel format has both codecs");
  std::vector<Color4> fastRow(width), referenceRow(width);
  fast->ReadRow(y, z, fastRow.data());
  reference->ReadRow(y, z, referenceRow.data());
  Require(std::memcmp(fastRow.data(), referenceRow.data(), width * sizeof(Color4)) == 0,
          "fast rows read as the reference rows");

  // Writing: floats of any bit pattern.
  std::vector<Color4> colours(width);
  for (Color4& c : colours) c = {in.Float(), in.Float(), in.Float(), in.Float()};
  std::vector<std::uint8_t> fastImage = image, referenceImage = image;
  desc.bits = fastImage.data();
  const std::unique_ptr<PixelCodec> fastWriter = CreatePixelCodec(desc);
  desc.bits = referenceImage.data();
  const std::unique_ptr<PixelCodec> referenceWriter = CreateReferencePixelCodec(desc);
  fastWriter->WriteRow(y, z, colours.data());
  referenceWriter->WriteRow(y, z, colours.data());
  Require(fastImage == referenceImage, "fast rows store as the reference rows");
  return 0;
}
