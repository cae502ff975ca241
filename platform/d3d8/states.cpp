/*
 * Holds the device's render and texture-stage state tables and turns them into a
 * raster::DrawState. SetDefaults zeroes both tables and then writes the starting values.
 * TranslateStates reads stage 0 and a few render states, converting each through a small switch
 * that returns false for any value the rasterizer lacks. It stops at the first such value, so on
 * false the DrawState may be partly written.
 */
#include "platform/d3d8/states.h"

#include <algorithm>
#include <iterator>

namespace d3d8 {
namespace {

// The platform's defaults of states the program never sets, by their values
// (the program's headers do not name them).
constexpr DWORD kFillSolid = 3;
constexpr DWORD kShadeGouraud = 2;
constexpr DWORD kCompareLessEqual = 4;

// Each converter writes *out only when it returns true; on false *out is left as it was.
bool ToOp(DWORD op, raster::Op* out) {
  switch (op) {
    case D3DTOP_DISABLE:
      *out = raster::Op::Disable;
      return true;
    case D3DTOP_SELECTARG1:
      *out = raster::Op::SelectArg1;
      return true;
    case D3DTOP_SELECTARG2:
      *out = raster::Op::SelectArg2;
      return true;
    case D3DTOP_MODULATE:
      *out = raster::Op::Modulate;
      return true;
    default:
      return false;
  }
}

// Stage 0 reads CURRENT as the diffuse colour. Modifiers are not supported.
bool ToArg(DWORD arg, raster::Arg* out) {
  switch (arg) {
    case D3DTA_DIFFUSE:
    case D3DTA_CURRENT:
      *out = raster::Arg::Diffuse;
      return true;
    case D3DTA_TEXTURE:
      *out = raster::Arg::Texture;
      return true;
    case D3DTA_TFACTOR:
      *out = raster::Arg::Factor;
      return true;
    default:
      return false;
  }
}

bool ToFilter(DWORD f, raster::Filter* out) {
  // NONE maps to point sampling, and ANISOTROPIC is drawn as plain linear.
  switch (f) {
    case D3DTEXF_NONE:
    case D3DTEXF_POINT:
      *out = raster::Filter::Point;
      return true;
    case D3DTEXF_LINEAR:
    case D3DTEXF_ANISOTROPIC:
      *out = raster::Filter::Linear;
      return true;
    default:
      return false;
  }
}

bool ToBlend(DWORD b, raster::BlendFactor* out) {
  // Only the factors ZERO and ONE exist, so the blends can only keep, drop or add source and
  // destination.
  switch (b) {
    case D3DBLEND_ZERO:
      *out = raster::BlendFactor::Zero;
      return true;
    case D3DBLEND_ONE:
      *out = raster::BlendFactor::One;
      return true;
    default:
      return false;
  }
}

}  // namespace

// Stage 0 starts by modulating texture with diffuse colour and taking alpha from the texture;
// every later stage starts disabled. Each stage reads texture coordinate set s.
void DeviceStates::SetDefaults() {
  std::fill(std::begin(render), std::end(render), 0u);
  render[D3DRS_ZENABLE] = D3DZB_FALSE;
  render[D3DRS_FILLMODE] = kFillSolid;
  render[D3DRS_SHADEMODE] = kShadeGouraud;
  render[D3DRS_ZWRITEENABLE] = TRUE;
  render[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  render[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  render[D3DRS_CULLMODE] = D3DCULL_CCW;
  render[D3DRS_ZFUNC] = kCompareLessEqual;
  render[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
  render[D3DRS_LIGHTING] = TRUE;
  render[D3DRS_COLORVERTEX] = TRUE;
  for (DWORD s = 0; s < kStageCount; ++s) {
    DWORD* st = stage[s];
    std::fill(st, st + kStageStateCount, 0u);
    st[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    st[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    st[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    st[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    st[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    st[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    st[D3DTSS_TEXCOORDINDEX] = s;
    st[D3DTSS_ADDRESSU] = D3DTADDRESS_WRAP;
    st[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
    st[D3DTSS_MAGFILTER] = D3DTEXF_POINT;
    st[D3DTSS_MINFILTER] = D3DTEXF_POINT;
    st[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
  }
}

bool TranslateStates(const DeviceStates& states, raster::DrawState* s) {
  const DWORD* st = states.stage[0];
  raster::StageState& stage = s->stage;
  // Stage 0 must use only the supported operations, arguments and filters with wrapped addressing,
  // and stage 1 must be disabled.
  if (!ToOp(st[D3DTSS_COLOROP], &stage.colorOp) || !ToOp(st[D3DTSS_ALPHAOP], &stage.alphaOp) ||
      !ToArg(st[D3DTSS_COLORARG1], &stage.colorArg1) ||
      !ToArg(st[D3DTSS_COLORARG2], &stage.colorArg2) ||
      !ToArg(st[D3DTSS_ALPHAARG1], &stage.alphaArg1) ||
      !ToArg(st[D3DTSS_ALPHAARG2], &stage.alphaArg2) ||
      !ToFilter(st[D3DTSS_MINFILTER], &stage.minFilter) ||
      !ToFilter(st[D3DTSS_MAGFILTER], &stage.magFilter) ||
      st[D3DTSS_ADDRESSU] != D3DTADDRESS_WRAP || st[D3DTSS_ADDRESSV] != D3DTADDRESS_WRAP ||
      states.stage[1][D3DTSS_COLOROP] != D3DTOP_DISABLE) {
    return false;
  }
  const DWORD* rs = states.render;
  s->blendEnabled = rs[D3DRS_ALPHABLENDENABLE] != FALSE;
  // The blend factors are checked and written only when blending is on; otherwise srcBlend and
  // dstBlend keep their previous values.
  if (s->blendEnabled &&
      (!ToBlend(rs[D3DRS_SRCBLEND], &s->srcBlend) || !ToBlend(rs[D3DRS_DESTBLEND], &s->dstBlend))) {
    return false;
  }
  // A cull mode outside the three known values refuses the draw.
  switch (rs[D3DRS_CULLMODE]) {
    case D3DCULL_NONE:
      s->cull = raster::Cull::None;
      break;
    case D3DCULL_CW:
      s->cull = raster::Cull::Clockwise;
      break;
    case D3DCULL_CCW:
      s->cull = raster::Cull::CounterClockwise;
      break;
    default:
      return false;
  }
  s->textureFactor = rs[D3DRS_TEXTUREFACTOR];
  return true;
}

}  // namespace d3d8
