// Seam: the conversion strategies ConvertImage tries, in this order, until one
// returns a non-negative result. Each returns S_OK after filling the whole
// destination box, or a negative code when it does not apply or cannot finish
// (declining); a strategy that declines before writing leaves the destination
// untouched. The chain ends in the triangle strategies, which take every
// colour request with non-empty boxes.
#pragma once

#include "surface/conversion_job.h"

HRESULT CopyRaw(ConversionJob& job);             // 1: same format and size, stored bytes
HRESULT ConvertSameSize(ConversionJob& job);     // 2: same size, row by row through Color4
HRESULT CopyClipped(ConversionJob& job);         // 3: FILTER_NONE, overlap copied, rest cleared
HRESULT ResamplePoint(ConversionJob& job);       // 4: FILTER_POINT, nearest source pixel
HRESULT BoxHalve2D(ConversionJob& job);          // 5: FILTER_BOX, exact 2:1 in x and y
HRESULT BoxHalve3D(ConversionJob& job);          // 6: FILTER_BOX, exact 2:1 in x, y and z
HRESULT ResampleLinear2D(ConversionJob& job);    // 7: FILTER_LINEAR, depth 1
HRESULT ResampleLinear3D(ConversionJob& job);    // 8: FILTER_LINEAR
HRESULT ResampleTriangle2D(ConversionJob& job);  // 9: any filter, depth 1
HRESULT ResampleTriangle3D(ConversionJob& job);  // 10: any filter
