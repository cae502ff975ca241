// The conversion driver: checks the filter word, builds the two codecs and
// walks the strategy chain until one succeeds.
#include "surface/convert_image.h"

#include "surface/conversion_job.h"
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

// An inverted box would give the codecs a width, height or depth that wraps
// around to billions, and the strategies would walk far outside the memory.
bool IsOrderedBox(const ImageDesc& image) {
  return image.box.left <= image.box.right && image.box.top <= image.box.bottom &&
         image.box.front <= image.box.back;
}

}  // namespace

HRESULT ConvertImage(ImageDesc& destination, const ImageDesc& source, DWORD filter) {
  if (!IsValidFilterWord(filter)) return D3DERR_INVALIDCALL;
  if (!IsOrderedBox(destination) || !IsOrderedBox(source)) return D3DERR_INVALIDCALL;
  destination.dither = filter & FILTER_DITHER;

  ConversionJob job;
  job.filter = filter;
  job.destination = CreatePixelCodec(destination);
  if (!job.destination) return E_FAIL;
  job.source = CreatePixelCodec(source);
  if (!job.source) return E_FAIL;
  if (job.source->kind != job.destination->kind) return E_FAIL;

  HRESULT result = E_FAIL;
  for (Strategy strategy : kStrategies) {
    if (SUCCEEDED(strategy(job))) {
      result = S_OK;
      break;
    }
  }
  // A caching destination codec stores its last rows when it is destroyed;
  // do it here so every pixel is in memory before the caller unlocks it.
  job.destination.reset();
  job.source.reset();
  return result;
}
