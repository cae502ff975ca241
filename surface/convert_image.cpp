// The conversion driver: checks the filter word, builds the two codecs and
// walks the strategy chain until one succeeds.
#include "surface/convert_image.h"

#include "surface/conversion_job.h"
#include "surface/fast_conversions.h"
#include "surface/strategies.h"

namespace {

using Strategy = HRESULT (*)(ConversionJob&);

// Tried in this order; the first non-negative result ends the walk. The
// cheap exact paths come first and the triangle strategies, which take any
// colour request, come last.
constexpr Strategy kStrategies[] = {
    CopyRaw,    ConvertSameSize,  CopyClipped,      ResamplePoint,      BoxHalve2D,
    BoxHalve3D, ResampleLinear2D, ResampleLinear3D, ResampleTriangle2D, ResampleTriangle3D,
};

bool IsValidFilterWord(DWORD filter) {
  const DWORD kind = filter & 0xFFFF;
  return kind >= FILTER_NONE && kind <= FILTER_BOX && (filter & 0xFFF00000u) == 0;
}

// The codecs take the box as unsigned numbers: an inverted box would give
// them a width, height or depth that wraps around to billions, and a negative
// edge a first pixel billions of bytes away. Either way the strategies would
// walk far outside the memory.
bool IsUsableBox(const ImageDesc& image) {
  const ImageBox& b = image.box;
  return b.left >= 0 && b.top >= 0 && b.front >= 0 && b.left <= b.right && b.top <= b.bottom &&
         b.front <= b.back;
}

}  // namespace

HRESULT ConvertImage(ImageDesc& destination, const ImageDesc& source, DWORD filter) {
  if (!IsValidFilterWord(filter)) return D3DERR_INVALIDCALL;
  if (!IsUsableBox(destination) || !IsUsableBox(source)) return D3DERR_INVALIDCALL;
  destination.dither = filter & FILTER_DITHER;

  ConversionJob job;
  job.filter = filter;
  job.destination = CreatePixelCodec(destination);
  if (!job.destination) return E_FAIL;
  job.source = CreatePixelCodec(source);
  if (!job.source) return E_FAIL;
  if (job.source->kind != job.destination->kind) return E_FAIL;

  // The fast table first; it writes what the chain would, only sooner.
  HRESULT result = FastConversionsEnabled() ? TryFastConversion(job) : E_FAIL;
  for (Strategy strategy : kStrategies) {
    if (SUCCEEDED(result)) break;
    if (SUCCEEDED(strategy(job))) result = S_OK;
  }
  // A caching destination codec stores its last rows when it is destroyed;
  // do it here so every pixel is in memory before the caller unlocks it.
  job.destination.reset();
  job.source.reset();
  return result;
}
