// What the device's draw queue asks of the rasterizer beyond a plain draw
// (raster.h): the same additive draw done twice in one pass, the runs a draw
// covers noted for a clear that waits under it, and the tests its rules of
// when to do so rest on. Only the device's scheduling uses these.
#pragma once

#include "platform/d3d8/raster/raster.h"

namespace raster {

// The rows a draw wrote, for a caller that fills the rest of the target
// afterwards (a clear that waits for a draw over it). Each row keeps up to two
// runs of pixels [begin, end); a row that would need a third sets `overflow`.
struct CoverageRow {
  int runs = 0;
  int begin[2] = {0, 0};
  int end[2] = {0, 0};
};
struct Coverage {
  CoverageRow* rows = nullptr;  // one per row of the target
  bool overflow = false;
  void Add(int y, int begin, int end) {
    CoverageRow& r = rows[y];
    if (r.runs == 2) {
      overflow = true;
      return;
    }
    r.begin[r.runs] = begin;
    r.end[r.runs] = end;
    ++r.runs;
  }
};

struct DrawOptions {
  // The same draw issued this many times in a row (1 or 2). With additive
  // blending twice is once with the source doubled and saturated.
  int repeat = 1;
  // When set, every run of covered pixels is noted here, row by row.
  Coverage* coverage = nullptr;
};

// DrawTriangle of raster.h, with the options above.
void DrawTriangle(const DrawState& state, const DrawOptions& options, const ClipVertex& a,
                  const ClipVertex& b, const ClipVertex& c, Path path);

// True when the triangles (a, b, c) and (b, c, d), drawn on `target`, can
// share no pixel: no corner needs clipping, and a and d lie strictly on
// opposite sides of the shared edge b-c once snapped. (The fill rule gives
// each pixel on the shared edge to one of them.)
bool TrianglesDisjoint(const ColorTarget& target, const ClipVertex& a, const ClipVertex& b,
                       const ClipVertex& c, const ClipVertex& d);

// True when the vertex needs no clipping: every triangle with three such
// corners is drawn as one triangle.
bool InsideClipVolume(const ClipVertex& v);

}  // namespace raster
