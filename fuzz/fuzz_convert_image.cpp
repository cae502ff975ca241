// ConvertImage on two images of any formats (known or not), sizes, pitches,
// boxes (now and then negative or inverted), filter words, colour key and
// palettes. Beyond crashes it checks that the source never changes, that a
// refused call changes nothing, and that nothing outside the destination box
// (widened to whole pairs or blocks) is written, and that the fast
// conversions leave the bytes the general path leaves.
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_formats.h"
#include "fuzz/fuzz_image.h"
#include "fuzz/fuzz_input.h"
#include "surface/convert_image.h"
#include "surface/fast_conversions.h"

namespace {

// An image up to 48 x 48 pixels, deeper than one slice now and then, with a
// box inside it.
FuzzImage MakeImage(FuzzInput& in) {
  FuzzImage image;
  image.format = ChooseFormat(in.Byte());
  image.width = 1 + in.Below(48);
  image.height = 1 + in.Below(48);
  image.depth = in.Below(8) == 0 ? 1 + in.Below(3) : 1;
  image.rowPadding = in.Below(9);
  auto span = [&in](unsigned size, LONG& low, LONG& high) {
    low = static_cast<LONG>(in.Below(size + 1));
    high = low + static_cast<LONG>(in.Below(size - static_cast<unsigned>(low) + 1));
  };
  span(image.width, image.box.left, image.box.right);
  span(image.height, image.box.top, image.box.bottom);
  span(image.depth, image.box.front, image.box.back);
  image.Allocate();
  return image;
}

DWORD MakeFilter(FuzzInput& in) {
  if (in.Below(16) == 0) return in.Word();  // any word at all, mostly refused
  const DWORD kind = FILTER_NONE + in.Below(5);
  const DWORD edges = (in.Byte() & 7u) << 16;
  return kind | edges | (in.Flag() ? FILTER_DITHER : 0);
}

// Breaks one edge of the box: a low edge below zero, a high edge below zero
// (and so before its low edge), or a low edge past its high one.
void BreakBox(FuzzInput& in, ImageBox& box) {
  LONG* low[] = {&box.left, &box.top, &box.front};
  LONG* high[] = {&box.right, &box.bottom, &box.back};
  const unsigned axis = in.Below(3);
  switch (in.Below(3)) {
    case 0:
      *low[axis] = -1 - static_cast<LONG>(in.Below(4));
      break;
    case 1:
      *high[axis] = -1 - static_cast<LONG>(in.Below(4));
      break;
    default:
      *low[axis] = *high[axis] + 1;
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  FuzzImage source = MakeImage(in);
  FuzzImage destination = MakeImage(in);
  const DWORD filter = MakeFilter(in);
  const DWORD colorKey = in.Flag() ? in.Word() : 0;
  const bool sourcePalette = in.Flag(), destinationPalette = in.Flag();
  const int broken = in.Below(8);  // 0: the source box, 1: the destination box, else neither
  if (broken == 0) BreakBox(in, source.box);
  if (broken == 1) BreakBox(in, destination.box);

  std::vector<PALETTEENTRY> palette(256);
  in.FillRest(reinterpret_cast<std::uint8_t*>(palette.data()), palette.size() * sizeof palette[0]);
  in.FillRest(source.memory.data(), source.memory.size());
  // The destination starts from other bytes than the source.
  for (std::size_t i = 0; i < destination.memory.size(); ++i)
    destination.memory[i] = static_cast<std::uint8_t>(~source.memory[i % source.memory.size()] + i);

  const std::vector<std::uint8_t> sourceBefore = source.memory;
  const std::vector<std::uint8_t> destinationBefore = destination.memory;
  const ImageDesc sourceDesc = source.Desc(sourcePalette ? palette.data() : nullptr, colorKey);
  ImageDesc destinationDesc = destination.Desc(destinationPalette ? palette.data() : nullptr, 0);
  const HRESULT result = ConvertImage(destinationDesc, sourceDesc, filter);

  // The general path alone must leave the same bytes and result.
  FuzzImage general = destination;
  general.memory = destinationBefore;
  ImageDesc generalDesc = general.Desc(destinationPalette ? palette.data() : nullptr, 0);
  SetFastConversionsEnabled(false);
  const HRESULT generalResult = ConvertImage(generalDesc, sourceDesc, filter);
  SetFastConversionsEnabled(true);
  Require(generalResult == result && general.memory == destination.memory,
          "the fast conversions write what the general path writes");

  Require(source.memory == sourceBefore, "the source is never written");
  if (broken <= 1) Require(result == D3DERR_INVALIDCALL, "a broken box is refused");
  if (FAILED(result)) {
    Require(destination.memory == destinationBefore, "a refused call changes nothing");
  } else {
    Require(FirstChangeOutsideBox(destination, destinationBefore) < 0,
            "nothing outside the widened destination box is written");
  }
  return 0;
}
