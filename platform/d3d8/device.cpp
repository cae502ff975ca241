// The Direct3D object and the device: states, transforms, primitive assembly
// and presentation. Drawing itself is the rasterizer's (raster/).
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/d3d8/faults.h"
#include "platform/d3d8/objects.h"
#include "platform/d3d8/states.h"
#include "platform/present.h"
#include "platform/win32.h"

namespace d3d8 {
namespace {

constexpr UINT kMaxTextureSide = 4096;
constexpr UINT kMaxVertexBufferBytes = 64u << 20;

raster::Path g_defaultPath = raster::Path::Fast;

D3DMATRIX Identity() {
  D3DMATRIX m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  }
  return r;
}

bool ClientSize(HWND window, UINT* width, UINT* height) {
  RECT r{};
  if (!GetClientRect(window, &r)) return false;
  *width = static_cast<UINT>(std::max<LONG>(1, r.right - r.left));
  *height = static_cast<UINT>(std::max<LONG>(1, r.bottom - r.top));
  return true;
}

bool IsRenderTargetFormat(D3DFORMAT f) {
  return f == D3DFMT_X8R8G8B8 || f == D3DFMT_A8R8G8B8;
}

// Bytes of one vertex of this flexible vertex format, or 0 when the device
// cannot read it (no untransformed position, or bits it does not know).
UINT VertexSize(DWORD fvf) {
  constexpr DWORD kKnown = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | 0xF00;
  if ((fvf & ~kKnown) != 0 || (fvf & 0x00E) != D3DFVF_XYZ) return 0;
  UINT size = 12;
  if (fvf & D3DFVF_NORMAL) size += 12;
  if (fvf & D3DFVF_DIFFUSE) size += 4;
  if (fvf & D3DFVF_SPECULAR) size += 4;
  size += 8 * ((fvf >> 8) & 0xF);
  return size;
}

class DeviceImpl final : public IDirect3DDevice8, public DeviceWork {
 public:
  // `keepsBackBuffer`: the swap effect promises the back buffer's contents
  // after a present (a copy), so it cannot be drawn in the display's frame.
  // `link` is the one the back buffer was made with; the device hooks
  // itself in for as long as it lives.
  DeviceImpl(DeviceLinkPtr link, HWND window, SurfaceImpl* backBuffer, bool keepsBackBuffer)
      : link_(std::move(link)),
        window_(window),
        backBuffer_(backBuffer),
        keepsBackBuffer_(keepsBackBuffer),
        path_(g_defaultPath) {
    renderTarget_ = backBuffer_;
    renderTarget_->AddRef();
    world_ = view_ = projection_ = Identity();
    states_.SetDefaults();
    NoteObjectCreated();
    link_->device = this;
    BorrowFrame();
  }

  ~DeviceImpl() {
    Flush();
    link_->device = nullptr;
    if (stream_ != nullptr) stream_->Release();
    for (TextureImpl*& t : textures_) {
      if (t != nullptr) t->Release();
    }
    renderTarget_->Release();
    backBuffer_->Release();
    NoteObjectDestroyed();
  }

  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT GetBackBuffer(UINT BackBuffer, D3DBACKBUFFER_TYPE Type,
                        IDirect3DSurface8** ppBackBuffer) override {
    Flush();
    if (BackBuffer != 0 || Type != D3DBACKBUFFER_TYPE_MONO || ppBackBuffer == nullptr) {
      return D3DERR_INVALIDCALL;
    }
    HRESULT failure = 0;
    if (ShouldFail(Failure::GetBackBuffer, &failure)) return failure;
    backBuffer_->AddRef();
    *ppBackBuffer = backBuffer_;
    return D3D_OK;
  }

  HRESULT CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format,
                        D3DPOOL Pool, IDirect3DTexture8** ppTexture) override {
    Flush();
    if (ppTexture == nullptr || Width == 0 || Height == 0 || Width > kMaxTextureSide ||
        Height > kMaxTextureSide || FindStorageLayout(Format) == nullptr ||
        Pool > D3DPOOL_SYSTEMMEM || (Usage & ~(D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC)) != 0) {
      return D3DERR_INVALIDCALL;
    }
    if ((Usage & D3DUSAGE_RENDERTARGET) != 0 &&
        (Pool != D3DPOOL_DEFAULT || !IsRenderTargetFormat(Format))) {
      return D3DERR_INVALIDCALL;
    }
    UINT full = 1;
    while ((std::max(Width, Height) >> full) != 0) ++full;
    if (Levels > full) return D3DERR_INVALIDCALL;
    HRESULT failure = 0;
    if (ShouldFail(Failure::CreateTexture, &failure)) return failure;
    try {
      *ppTexture =
          new TextureImpl(link_, Width, Height, Levels == 0 ? full : Levels, Usage, Format, Pool);
    } catch (const std::bad_alloc&) {
      return D3DERR_OUTOFVIDEOMEMORY;
    }
    return D3D_OK;
  }

  HRESULT CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                             IDirect3DVertexBuffer8** ppVertexBuffer) override {
    Flush();
    if (ppVertexBuffer == nullptr || Length == 0 || Length > kMaxVertexBufferBytes ||
        Pool > D3DPOOL_SYSTEMMEM || (Usage & ~(D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC)) != 0) {
      return D3DERR_INVALIDCALL;
    }
    HRESULT failure = 0;
    if (ShouldFail(Failure::CreateVertexBuffer, &failure)) return failure;
    try {
      *ppVertexBuffer = new VertexBufferImpl(link_, Length, Usage, FVF, Pool);
    } catch (const std::bad_alloc&) {
      return D3DERR_OUTOFVIDEOMEMORY;
    }
    return D3D_OK;
  }

  HRESULT SetRenderTarget(IDirect3DSurface8* pRenderTarget,
                          IDirect3DSurface8* pNewZStencil) override {
    Flush();
    // There is no depth buffer to set; a surface of another implementation
    // or device, or one that is no render target, is refused.
    auto* target = dynamic_cast<SurfaceImpl*>(pRenderTarget);
    if (target == nullptr || pNewZStencil != nullptr || target->device() != link_ ||
        (target != backBuffer_ && (target->usage() & D3DUSAGE_RENDERTARGET) == 0)) {
      return D3DERR_INVALIDCALL;
    }
    target->AddRef();
    renderTarget_->Release();
    renderTarget_ = target;
    return D3D_OK;
  }

  HRESULT GetRenderTarget(IDirect3DSurface8** ppRenderTarget) override {
    Flush();
    if (ppRenderTarget == nullptr) return D3DERR_INVALIDCALL;
    renderTarget_->AddRef();
    *ppRenderTarget = renderTarget_;
    return D3D_OK;
  }

  HRESULT SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override {
    Flush();
    if (State >= kRenderStateCount) return D3DERR_INVALIDCALL;
    states_.render[State] = Value;
    return D3D_OK;
  }

  HRESULT GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override {
    if (State >= kRenderStateCount || pValue == nullptr) return D3DERR_INVALIDCALL;
    *pValue = states_.render[State];
    return D3D_OK;
  }

  HRESULT SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override {
    Flush();
    if (Stage >= kStageCount || Type >= kStageStateCount) return D3DERR_INVALIDCALL;
    states_.stage[Stage][Type] = Value;
    return D3D_OK;
  }

  HRESULT GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override {
    if (Stage >= kStageCount || Type >= kStageStateCount || pValue == nullptr) {
      return D3DERR_INVALIDCALL;
    }
    *pValue = states_.stage[Stage][Type];
    return D3D_OK;
  }

  HRESULT SetTexture(DWORD Stage, IDirect3DBaseTexture8* pTexture) override {
    Flush();
    if (Stage >= kStageCount) return D3DERR_INVALIDCALL;
    TextureImpl* texture = nullptr;
    if (pTexture != nullptr) {
      texture = dynamic_cast<TextureImpl*>(pTexture);
      if (texture == nullptr || texture->level(0)->device() != link_) {
        return D3DERR_INVALIDCALL;
      }
      texture->AddRef();
    }
    if (textures_[Stage] != nullptr) textures_[Stage]->Release();
    textures_[Stage] = texture;
    return D3D_OK;
  }

  HRESULT SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override {
    Flush();
    D3DMATRIX* slot = TransformSlot(State);
    if (slot == nullptr || pMatrix == nullptr) return D3DERR_INVALIDCALL;
    *slot = *pMatrix;
    return D3D_OK;
  }

  HRESULT GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override {
    D3DMATRIX* slot = TransformSlot(State);
    if (slot == nullptr || pMatrix == nullptr) return D3DERR_INVALIDCALL;
    *pMatrix = *slot;
    return D3D_OK;
  }

  HRESULT SetVertexShader(DWORD Handle) override {
    Flush();
    // Only fixed-function vertex formats; shader handles are not supported.
    if (Handle > 0xFFFF) return D3DERR_INVALIDCALL;
    fvf_ = Handle;
    return D3D_OK;
  }

  HRESULT SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8* pStreamData,
                          UINT Stride) override {
    Flush();
    if (StreamNumber != 0) return D3DERR_INVALIDCALL;
    VertexBufferImpl* buffer = nullptr;
    if (pStreamData != nullptr) {
      buffer = dynamic_cast<VertexBufferImpl*>(pStreamData);
      // A buffer of another device is refused: a lock of it would not
      // finish this device's waiting draws that read it.
      if (buffer == nullptr || buffer->device() != link_) return D3DERR_INVALIDCALL;
      buffer->AddRef();
    }
    if (stream_ != nullptr) stream_->Release();
    stream_ = buffer;
    stride_ = Stride;
    return D3D_OK;
  }

  HRESULT BeginScene() override {
    FlushDraw();  // touches no pixel: a clear may wait on
    if (inScene_) return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
  }

  HRESULT EndScene() override {
    Flush();
    if (!inScene_) return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
  }

  HRESULT Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z,
                DWORD Stencil) override {
    Flush();
    (void)Z;
    (void)Stencil;
    // No depth or stencil buffer exists to clear.
    if ((Count != 0 && pRects == nullptr) || Flags != D3DCLEAR_TARGET) return D3DERR_INVALIDCALL;
    const raster::ColorTarget target = renderTarget_->AsTarget();
    if (Count == 0) {
      renderTarget_->SetKnownZero(Color == 0);
      if (path_ == raster::Path::Fast) {
        // The whole target: the fill waits, in case a draw that covers
        // much of it comes next (see Draw).
        clear_ = WaitingClear{true, Color, renderTarget_};
        return D3D_OK;
      }
      renderTarget_->knownClears().Forget(target);
      raster::FillRect(target, 0, 0, target.width, target.height, Color);
      return D3D_OK;
    }
    renderTarget_->SetKnownZero(renderTarget_->knownZero() && Color == 0);
    renderTarget_->knownClears().Forget(target);
    for (DWORD i = 0; i < Count; ++i) {
      const D3DRECT& r = pRects[i];
      const LONG left = std::max<LONG>(r.x1, 0), top = std::max<LONG>(r.y1, 0);
      const LONG right = std::min<LONG>(r.x2, target.width);
      const LONG bottom = std::min<LONG>(r.y2, target.height);
      if (left < right && top < bottom) raster::FillRect(target, left, top, right, bottom, Color);
    }
    return D3D_OK;
  }

  HRESULT DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex,
                        UINT PrimitiveCount) override {
    if (!inScene_ || stream_ == nullptr) return D3DERR_INVALIDCALL;
    UINT vertexCount = 0;
    switch (PrimitiveType) {
      case D3DPT_TRIANGLELIST:
        vertexCount = PrimitiveCount * 3;
        break;
      case D3DPT_TRIANGLESTRIP:
      case D3DPT_TRIANGLEFAN:
        vertexCount = PrimitiveCount + 2;
        break;
      default:
        return D3DERR_INVALIDCALL;  // points and lines are not drawn by this device
    }
    if (PrimitiveCount == 0) return D3D_OK;
    const UINT size = VertexSize(fvf_);
    if (size == 0 || stride_ < size || PrimitiveCount > (1u << 24)) return D3DERR_INVALIDCALL;
    const std::uint64_t end =
        (static_cast<std::uint64_t>(StartVertex) + vertexCount - 1) * stride_ + size;
    if (end > stream_->length()) return D3DERR_INVALIDCALL;
    raster::DrawState state;
    if (!BuildDrawState(&state)) return D3DERR_INVALIDCALL;
    // An additive draw waits for the next call: when that is the very same
    // draw again, the two are done in one pass (twice the source, saturated,
    // which is what two saturating additions give). Every other call of the
    // device, and every lock, first finishes what waits.
    if (pending_.active && pending_.repeat == 1 && pending_.type == PrimitiveType &&
        pending_.start == StartVertex && pending_.count == PrimitiveCount &&
        pending_.bufferVersion == stream_->version()) {
      pending_.repeat = 2;
      return D3D_OK;
    }
    FlushDraw();
    if (state.blendEnabled && state.srcBlend == raster::BlendFactor::One &&
        state.dstBlend == raster::BlendFactor::One) {
      pending_ = Pending{true, PrimitiveType, StartVertex, PrimitiveCount, 1, stream_->version()};
      return D3D_OK;
    }
    Draw(state, 1, PrimitiveType, StartVertex, PrimitiveCount);
    return D3D_OK;
  }

  // The device's queue is at most one additive draw (`pending_`, which may
  // merge with the same draw issued next) and one clear of a whole target
  // (`clear_`, which a quad drawn next may take on). Invariant: what waits
  // is exactly what the program has asked for and not yet seen drawn, under
  // the states and vertices it was issued with. So every call that sets a
  // state, reads or changes pixels or vertices, presents, or ends the
  // device, flushes first; and so does every lock of one of its resources
  // (through the link). Flush does the draw, then the clear when the draw
  // has not taken it on.
  void Flush() override {
    FlushDraw();
    if (clear_.active) FillWaitingClear();
  }

  // The draw that waits, if any; a clear may go on waiting (a call that
  // touches no pixel, or a draw that may go over it).
  void FlushDraw() {
    if (!pending_.active) return;
    pending_.active = false;
    raster::DrawState state;
    if (BuildDrawState(&state)) {
      Draw(state, pending_.repeat, pending_.type, pending_.start, pending_.count);
    }
  }

  void FillWaitingClear() {
    clear_.active = false;
    const raster::ColorTarget target = clear_.target->AsTarget();
    clear_.target->knownClears().Forget(target);
    raster::FillRect(target, 0, 0, target.width, target.height, clear_.color);
  }

  HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                  const RGNDATA* pDirtyRegion) override {
    Flush();
    // The whole back buffer goes to the whole window; partial presents are
    // not supported.
    if (pSourceRect != nullptr || pDestRect != nullptr || pDirtyRegion != nullptr) {
      return D3DERR_INVALIDCALL;
    }
    HWND window = hDestWindowOverride != nullptr ? hDestWindowOverride : window_;
    const raster::ColorTarget frame = backBuffer_->AsTarget();
    if (!platform::PresentWindowFrame(window, frame.pixels, frame.width, frame.height,
                                      frame.pitch)) {
      return D3DERR_INVALIDCALL;
    }
    // The back buffer follows the window's client size: after a resize the
    // next frame is drawn at the new size (its contents start out black).
    UINT width = 0, height = 0;
    if (hDestWindowOverride == nullptr && ClientSize(window_, &width, &height) &&
        (width != backBuffer_->width() || height != backBuffer_->height()) &&
        width <= static_cast<UINT>(raster::kMaxTargetSide) &&
        height <= static_cast<UINT>(raster::kMaxTargetSide)) {
      backBuffer_->Resize(width, height);
    }
    BorrowFrame();
    return D3D_OK;
  }

  // Draws the next frame straight into the memory the display will show,
  // when it lends some, so that presenting needs no copy. The display hands
  // it over only once it no longer shows the previous frame from it.
  void BorrowFrame() {
    platform::DisplayBackend* backend = platform::CurrentDisplayBackend();
    std::uint32_t* lent = nullptr;
    int pitch = 0;
    bool kept = false;
    if (!keepsBackBuffer_ && backend != nullptr) {
      lent = backend->LendFrame(platform::ToNative(window_), static_cast<int>(backBuffer_->width()),
                                static_cast<int>(backBuffer_->height()), &pitch, &kept);
    }
    backBuffer_->DrawInto(lent, static_cast<std::uint32_t>(pitch), kept);
  }

 private:
  struct Pending {
    bool active = false;
    D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
    UINT start = 0, count = 0;
    int repeat = 1;
    std::uint64_t bufferVersion = 0;
  };

  // A clear of the whole target that has not been filled in yet.
  struct WaitingClear {
    bool active = false;
    D3DCOLOR color = 0;
    SurfaceImpl* target = nullptr;
  };

  // `repeat`: the same additive draw issued this many times in a row.
  void Draw(const raster::DrawState& drawState, int repeat, D3DPRIMITIVETYPE PrimitiveType,
            UINT StartVertex, UINT PrimitiveCount) {
    raster::DrawState state = drawState;
    raster::DrawOptions options;
    options.repeat = repeat;
    const D3DMATRIX m = Multiply(Multiply(world_, view_), projection_);
    auto fetch = [&](UINT index) {
      const std::uint8_t* p = stream_->bytes() + static_cast<size_t>(StartVertex + index) * stride_;
      float xyz[3];
      std::memcpy(xyz, p, sizeof(xyz));
      size_t offset = 12 + ((fvf_ & D3DFVF_NORMAL) ? 12 : 0);
      raster::ClipVertex v;
      v.diffuse = 0xFFFFFFFFu;
      if (fvf_ & D3DFVF_DIFFUSE) {
        std::memcpy(&v.diffuse, p + offset, 4);
        offset += 4;
      }
      if (fvf_ & D3DFVF_SPECULAR) offset += 4;
      if (((fvf_ >> 8) & 0xF) != 0) {
        std::memcpy(&v.u, p + offset, 4);
        std::memcpy(&v.v, p + offset + 4, 4);
      }
      float out[4];
      for (int c = 0; c < 4; ++c) {
        out[c] = xyz[0] * m.m[0][c] + xyz[1] * m.m[1][c] + xyz[2] * m.m[2][c] + m.m[3][c];
      }
      v.x = out[0];
      v.y = out[1];
      v.z = out[2];
      v.w = out[3];
      return v;
    };
    // A quad added onto a target known to be black adds to nothing: when its
    // two triangles cannot share a pixel, every pixel is written once and
    // adding is the same as replacing, which need not read the target.
    if (state.blendEnabled && state.srcBlend == raster::BlendFactor::One &&
        state.dstBlend == raster::BlendFactor::One && repeat == 1 && renderTarget_->knownZero() &&
        PrimitiveType == D3DPT_TRIANGLESTRIP && PrimitiveCount == 2 &&
        raster::TrianglesDisjoint(state.target, fetch(0), fetch(1), fetch(2), fetch(3))) {
      state.blendEnabled = false;
    }
    renderTarget_->SetKnownZero(false);
    // A clear that waits and a quad that replaces what it covers: the quad is
    // drawn first, then the clear fills only the rest of each row. The quad
    // reads no pixel of the target, so this is the same as clearing first.
    // Anything else fills the clear first.
    if (clear_.active) {
      const bool overQuad =
          clear_.target == renderTarget_ && !state.blendEnabled &&
          PrimitiveType == D3DPT_TRIANGLESTRIP && PrimitiveCount == 2 &&
          state.texture.texels != state.target.pixels && raster::InsideClipVolume(fetch(0)) &&
          raster::InsideClipVolume(fetch(1)) && raster::InsideClipVolume(fetch(2)) &&
          raster::InsideClipVolume(fetch(3));
      if (overQuad && DrawOverClear(state, fetch(0), fetch(1), fetch(2), fetch(3))) return;
      FillWaitingClear();
    }
    renderTarget_->knownClears().Forget(state.target);
    if (PrimitiveType == D3DPT_TRIANGLELIST) {
      for (UINT i = 0; i < PrimitiveCount; ++i) {
        raster::DrawTriangle(state, options, fetch(3 * i), fetch(3 * i + 1), fetch(3 * i + 2),
                             path_);
      }
    } else if (PrimitiveType == D3DPT_TRIANGLESTRIP) {
      raster::ClipVertex a = fetch(0), b = fetch(1);
      for (UINT i = 0; i < PrimitiveCount; ++i) {
        const raster::ClipVertex c = fetch(i + 2);
        // Every other triangle of a strip is wound the other way round; swap
        // two of its corners so that culling sees one winding.
        if (i % 2 == 0) {
          raster::DrawTriangle(state, options, a, b, c, path_);
        } else {
          raster::DrawTriangle(state, options, b, a, c, path_);
        }
        a = b;
        b = c;
      }
    } else {
      const raster::ClipVertex centre = fetch(0);
      raster::ClipVertex b = fetch(1);
      for (UINT i = 0; i < PrimitiveCount; ++i) {
        const raster::ClipVertex c = fetch(i + 2);
        raster::DrawTriangle(state, options, centre, b, c, path_);
        b = c;
      }
    }
  }

  // Draws the strip a, b, c, d (triangles (a, b, c) and (c, b, d), as Draw
  // turns the second) noting the runs it covers, then fills the clear around
  // them, leaving alone what the target's memory is known to hold in the
  // clear's colour already. False, with nothing filled, when the runs could
  // not all be noted (the caller then clears and draws again).
  bool DrawOverClear(const raster::DrawState& drawState, const raster::ClipVertex& a,
                     const raster::ClipVertex& b, const raster::ClipVertex& c,
                     const raster::ClipVertex& d) {
    const raster::DrawState& state = drawState;
    coverageRows_.assign(static_cast<size_t>(state.target.height), raster::CoverageRow{});
    raster::Coverage coverage;
    coverage.rows = coverageRows_.data();
    raster::DrawOptions options;
    options.coverage = &coverage;
    raster::DrawTriangle(state, options, a, b, c, path_);
    raster::DrawTriangle(state, options, c, b, d, path_);
    if (coverage.overflow) return false;
    clear_.active = false;
    KnownClears& known = renderTarget_->knownClears();
    FillClearAround(state.target, clear_.color, coverageRows_.data(), known.Find(state.target));
    known.Remember(state.target, clear_.color, &coverageRows_);
    return true;
  }

  D3DMATRIX* TransformSlot(D3DTRANSFORMSTATETYPE State) {
    switch (State) {
      case D3DTS_WORLD:
        return &world_;
      case D3DTS_VIEW:
        return &view_;
      case D3DTS_PROJECTION:
        return &projection_;
      default:
        return nullptr;
    }
  }

  // The draw the states ask for, or false when the rasterizer does not do
  // it (the draw is then refused).
  bool BuildDrawState(raster::DrawState* s) {
    if (!TranslateStates(states_, s)) return false;
    s->target = renderTarget_->AsTarget();
    if (TextureImpl* t = textures_[0]) {
      SurfaceImpl* level = t->level(0);
      // Sampled textures are 32-bit and live where the device can read them.
      if (!IsRenderTargetFormat(level->format()) || level->pool() == D3DPOOL_SYSTEMMEM) {
        return false;
      }
      s->texture = level->AsTexture();
    }
    return true;
  }

  std::atomic<ULONG> refs_{1};
  DeviceLinkPtr link_;
  HWND window_;
  SurfaceImpl* backBuffer_;
  bool keepsBackBuffer_;
  SurfaceImpl* renderTarget_ = nullptr;
  TextureImpl* textures_[kStageCount] = {};
  VertexBufferImpl* stream_ = nullptr;
  UINT stride_ = 0;
  DWORD fvf_ = 0;
  DeviceStates states_;
  D3DMATRIX world_, view_, projection_;
  bool inScene_ = false;
  raster::Path path_;
  Pending pending_;
  WaitingClear clear_;
  std::vector<raster::CoverageRow> coverageRows_;
};

class Direct3DImpl final : public IDirect3D8 {
 public:
  Direct3DImpl() { NoteObjectCreated(); }
  ~Direct3DImpl() { NoteObjectDestroyed(); }

  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override {
    if (Adapter != D3DADAPTER_DEFAULT || pMode == nullptr) return D3DERR_INVALIDCALL;
    RECT screen{};
    if (platform::DisplayBackend* b = platform::CurrentDisplayBackend()) screen = b->ScreenRect();
    pMode->Width = static_cast<UINT>(std::max<LONG>(0, screen.right - screen.left));
    pMode->Height = static_cast<UINT>(std::max<LONG>(0, screen.bottom - screen.top));
    pMode->RefreshRate = 60;
    pMode->Format = D3DFMT_X8R8G8B8;
    return D3D_OK;
  }

  HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                       D3DPRESENT_PARAMETERS* pp,
                       IDirect3DDevice8** ppReturnedDeviceInterface) override {
    constexpr DWORD kVertexProcessing = D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                                        D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                        D3DCREATE_MIXED_VERTEXPROCESSING;
    const DWORD processing = BehaviorFlags & kVertexProcessing;
    if (Adapter != D3DADAPTER_DEFAULT || pp == nullptr || ppReturnedDeviceInterface == nullptr ||
        (DeviceType != D3DDEVTYPE_HAL && DeviceType != D3DDEVTYPE_REF) ||
        (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING &&
         processing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
         processing != D3DCREATE_MIXED_VERTEXPROCESSING) ||
        pp->BackBufferCount > 1 || pp->MultiSampleType != D3DMULTISAMPLE_NONE ||
        pp->SwapEffect < D3DSWAPEFFECT_DISCARD || pp->SwapEffect > D3DSWAPEFFECT_COPY ||
        (pp->BackBufferFormat != D3DFMT_UNKNOWN && !IsRenderTargetFormat(pp->BackBufferFormat))) {
      return D3DERR_INVALIDCALL;
    }
    // Only windowed devices without a depth buffer exist here.
    if (!pp->Windowed || pp->EnableAutoDepthStencil) return D3DERR_NOTAVAILABLE;
    HWND window = pp->hDeviceWindow != nullptr ? pp->hDeviceWindow : hFocusWindow;
    if (window == nullptr || !IsWindow(window)) return D3DERR_INVALIDCALL;
    UINT width = pp->BackBufferWidth, height = pp->BackBufferHeight;
    if (width == 0 || height == 0) {
      UINT cw = 1, ch = 1;
      if (!ClientSize(window, &cw, &ch)) return D3DERR_INVALIDCALL;
      if (width == 0) width = cw;
      if (height == 0) height = ch;
    }
    if (width > static_cast<UINT>(raster::kMaxTargetSide) ||
        height > static_cast<UINT>(raster::kMaxTargetSide)) {
      return D3DERR_INVALIDCALL;
    }
    HRESULT failure = 0;
    if (ShouldFail(Failure::CreateDevice, &failure)) return failure;
    const D3DFORMAT format =
        pp->BackBufferFormat == D3DFMT_UNKNOWN ? D3DFMT_X8R8G8B8 : pp->BackBufferFormat;
    SurfaceImpl* backBuffer = nullptr;
    try {
      auto link = std::make_shared<DeviceLink>();
      backBuffer = new SurfaceImpl(nullptr, link, format, width, height, D3DUSAGE_RENDERTARGET,
                                   D3DPOOL_DEFAULT);
      *ppReturnedDeviceInterface =
          new DeviceImpl(link, window, backBuffer, pp->SwapEffect == D3DSWAPEFFECT_COPY);
    } catch (const std::bad_alloc&) {
      if (backBuffer != nullptr) backBuffer->Release();
      return D3DERR_OUTOFVIDEOMEMORY;
    }
    pp->BackBufferWidth = width;
    pp->BackBufferHeight = height;
    pp->BackBufferFormat = format;
    pp->BackBufferCount = 1;
    return D3D_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace

void SetDefaultRasterPath(raster::Path path) {
  g_defaultPath = path;
}

}  // namespace d3d8

IDirect3D8* Direct3DCreate8(UINT SDKVersion) {
  if (SDKVersion != 120 && SDKVersion != 220) return nullptr;
  HRESULT ignored = 0;
  if (d3d8::ShouldFail(d3d8::Failure::NoRuntime, &ignored)) {
    return nullptr;
  }
  try {
    return new d3d8::Direct3DImpl();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
