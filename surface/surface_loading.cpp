#include "surface/surface_loading.h"

#include "surface/pixel_format.h"

namespace {

constexpr DWORD kWholeSourceLevel = 0xFFFFFFFFu;

bool IsSigned(DWORD format) {
  return FindPixelFormat(format).formatClass == FORMAT_CLASS_SIGNED;
}

// A rectangle given for a surface of width x height must lie inside it with
// its edges in order; an empty one passes. right and bottom are compared as
// unsigned numbers, so a negative one is refused too.
bool RectangleFits(const RECT& r, UINT width, UINT height) {
  return r.left >= 0 && r.top >= 0 && r.left <= r.right && r.top <= r.bottom &&
         static_cast<UINT>(r.right) <= width && static_cast<UINT>(r.bottom) <= height;
}

// Locks `surface` for the rectangle: whole-lock formats whole, keeping the
// rectangle in surface coordinates; every other format at the rectangle,
// which then starts at (0, 0) of the returned bits.
HRESULT LockForCopy(IDirect3DSurface8* surface, D3DFORMAT format, RECT* rect, DWORD flags,
                    D3DLOCKED_RECT* locked) {
  // Pairs and blocks are locked whole: a rectangle could cut through them.
  if (IsGroupedFormat(format)) return surface->LockRect(locked, nullptr, flags);
  const HRESULT hr = surface->LockRect(locked, rect, flags);
  if (SUCCEEDED(hr)) *rect = RECT{0, 0, rect->right - rect->left, rect->bottom - rect->top};
  return hr;
}

ImageBox ToBox(const RECT& r) {
  return ImageBox{r.left, r.top, r.right, r.bottom, 0, 1};
}

// Releases a level surface when the holder goes out of scope.
class LevelRef {
 public:
  LevelRef() = default;
  ~LevelRef() { Reset(); }
  LevelRef(const LevelRef&) = delete;
  LevelRef& operator=(const LevelRef&) = delete;
  IDirect3DSurface8** Out() {
    Reset();
    return &surface_;
  }
  IDirect3DSurface8* Get() const { return surface_; }
  void Reset() {
    if (surface_ != nullptr) surface_->Release();
    surface_ = nullptr;
  }
  void TakeFrom(LevelRef& other) {
    Reset();
    surface_ = other.surface_;
    other.surface_ = nullptr;
  }

 private:
  IDirect3DSurface8* surface_ = nullptr;
};

}  // namespace

HRESULT FilterMipChain(IDirect3DTexture8* texture, const PALETTEENTRY* palette, DWORD sourceLevel,
                       DWORD filter) {
  if (texture == nullptr) return D3DERR_INVALIDCALL;
  if (filter == FILTER_DEFAULT) {
    D3DSURFACE_DESC desc{};
    const HRESULT hr = texture->GetLevelDesc(0, &desc);
    if (FAILED(hr)) return hr;
    filter = IsSigned(desc.Format) ? FILTER_POINT : FILTER_BOX;
  }
  const DWORD count = texture->GetLevelCount();
  if (sourceLevel == kWholeSourceLevel) sourceLevel = 0;
  if (sourceLevel >= count) return D3DERR_INVALIDCALL;
  // Point and box filters make each level from the one just made, so the
  // work shrinks with every level; the others go back to sourceLevel.
  const bool cascade = FilterKind(filter) == FILTER_POINT || FilterKind(filter) == FILTER_BOX;

  LevelRef source;
  HRESULT hr = texture->GetSurfaceLevel(sourceLevel, source.Out());
  if (FAILED(hr)) return hr;
  for (DWORD level = sourceLevel + 1; level < count; ++level) {
    LevelRef destination;
    hr = texture->GetSurfaceLevel(level, destination.Out());
    if (FAILED(hr)) return hr;
    hr = CopySurfaceToSurface(destination.Get(), palette, nullptr, source.Get(), palette, nullptr,
                              filter, 0);
    if (FAILED(hr)) return hr;
    if (cascade) source.TakeFrom(destination);
  }
  return S_OK;
}

HRESULT CopySurfaceToSurface(IDirect3DSurface8* destination, const PALETTEENTRY* destinationPalette,
                             const RECT* destinationRect, IDirect3DSurface8* source,
                             const PALETTEENTRY* sourcePalette, const RECT* sourceRect,
                             DWORD filter, D3DCOLOR colorKey) {
  if (destination == nullptr || source == nullptr) return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC desc{};
  HRESULT hr = source->GetDesc(&desc);
  if (FAILED(hr)) return hr;
  RECT rect{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
  if (sourceRect != nullptr) {
    rect = *sourceRect;
    if (!RectangleFits(rect, desc.Width, desc.Height)) return D3DERR_INVALIDCALL;
  }
  D3DLOCKED_RECT locked{};
  hr = LockForCopy(source, desc.Format, &rect, D3DLOCK_READONLY, &locked);
  if (FAILED(hr)) return hr;
  const HRESULT result = CopyMemoryToSurface(
      destination, destinationPalette, destinationRect, locked.pBits, desc.Format,
      static_cast<UINT>(locked.Pitch), sourcePalette, &rect, filter, colorKey);
  source->UnlockRect();
  return FAILED(result) ? result : S_OK;
}

HRESULT CopyMemoryToSurface(IDirect3DSurface8* destination, const PALETTEENTRY* destinationPalette,
                            const RECT* destinationRect, const void* sourceBits,
                            D3DFORMAT sourceFormat, UINT sourcePitch,
                            const PALETTEENTRY* sourcePalette, const RECT* sourceRect, DWORD filter,
                            D3DCOLOR colorKey) {
  if (destination == nullptr || sourceBits == nullptr || sourceRect == nullptr) {
    return D3DERR_INVALIDCALL;
  }
  // The rest of the source rectangle is the caller's to guarantee, but edges
  // out of order or below zero would send the conversion outside any memory.
  const RECT& from = *sourceRect;
  if (from.left < 0 || from.top < 0 || from.right < 0 || from.bottom < 0 ||
      from.left > from.right || from.top > from.bottom) {
    return D3DERR_INVALIDCALL;
  }
  if (filter == FILTER_DEFAULT) {
    filter = (IsSigned(sourceFormat) ? FILTER_POINT : FILTER_TRIANGLE) | FILTER_DITHER;
  }
  D3DSURFACE_DESC desc{};
  HRESULT hr = destination->GetDesc(&desc);
  if (FAILED(hr)) return hr;
  RECT rect{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
  if (destinationRect != nullptr) {
    rect = *destinationRect;
    if (!RectangleFits(rect, desc.Width, desc.Height)) return D3DERR_INVALIDCALL;
  }
  D3DLOCKED_RECT locked{};
  hr = LockForCopy(destination, desc.Format, &rect, 0, &locked);
  if (FAILED(hr)) return hr;

  ImageDesc target;
  target.bits = locked.pBits;
  target.format = desc.Format;
  target.rowPitch = locked.Pitch;
  target.slicePitch = 0;
  target.extent =
      ImageBox{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height), 0, 1};
  target.box = ToBox(rect);
  target.colorKey = 0;
  target.palette = destinationPalette;

  ImageDesc origin;
  origin.bits = const_cast<void*>(sourceBits);  // read only: a source is never written
  origin.format = sourceFormat;
  origin.rowPitch = static_cast<LONG>(sourcePitch);
  origin.slicePitch = 0;
  origin.box = ToBox(from);
  origin.colorKey = colorKey;
  origin.palette = sourcePalette;

  const HRESULT result = ConvertImage(target, origin, filter);
  destination->UnlockRect();
  return FAILED(result) ? result : S_OK;
}
