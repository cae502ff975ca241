// The device's render and texture-stage states: the platform's defaults,
// and their translation into what the rasterizer draws with.
#pragma once

#include "platform/d3d8.h"
#include "platform/d3d8/raster/raster.h"

namespace d3d8 {

constexpr DWORD kRenderStateCount = 256;
constexpr DWORD kStageCount = 8;
constexpr DWORD kStageStateCount = 32;

struct DeviceStates {
  DWORD render[kRenderStateCount];
  DWORD stage[kStageCount][kStageStateCount];
  // The values a new device starts with.
  void SetDefaults();
};

// The stage, blend, culling and texture factor of a draw under `states`;
// false when they ask for something the rasterizer does not do. Lighting,
// depth, fog, shading mode and dithering are not done: vertex colours are
// used as they come and there is no depth buffer.
bool TranslateStates(const DeviceStates& states, raster::DrawState* out);

}  // namespace d3d8
