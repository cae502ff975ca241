// Seam: the record every conversion strategy receives. The job owns both
// codecs; members are destroyed in reverse order, so the destination (which
// may store pending rows in its destructor) goes first, then the source.
#pragma once

#include <memory>

#include "surface/pixel_codec.h"

struct ConversionJob {
  std::unique_ptr<PixelCodec> source;
  std::unique_ptr<PixelCodec> destination;
  DWORD filter = 0;  // the filter word as ConvertImage received it
};
