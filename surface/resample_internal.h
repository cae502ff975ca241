// Small pieces shared by the conversion strategies.
#pragma once

#include "surface/conversion_job.h"
#include "surface/convert_image.h"

namespace resample_detail {

struct EdgeModes {
  bool wrapX, wrapY, wrapZ;  // clear mirror flag: positions past an edge wrap around
};

inline EdgeModes EdgesOf(DWORD filter) {
  return {(filter & FILTER_MIRROR_U) == 0, (filter & FILTER_MIRROR_V) == 0,
          (filter & FILTER_MIRROR_W) == 0};
}

inline bool BothColor(const ConversionJob& job) {
  return job.source->kind == CODEC_KIND_COLOR && job.destination->kind == CODEC_KIND_COLOR;
}

inline bool HasNoPixels(const PixelCodec& codec) {
  return codec.width == 0 || codec.height == 0 || codec.depth == 0;
}

}  // namespace resample_detail
