// Surfaces, textures and vertex buffers: storage, locks, references.
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include <sys/mman.h>

#include "platform/d3d8/faults.h"
#include "platform/d3d8/objects.h"

namespace d3d8 {

// Returns storage of at least `bytes` bytes and throws std::bad_alloc instead of returning null.
// Requests of 2 MiB or more are aligned to 2 MiB and rounded up to a whole multiple of it. Smaller
// ones go to malloc, where a request for zero bytes asks for one.
void* AllocateStorage(std::size_t bytes) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  void* p = nullptr;
  if (bytes >= kHugePage) {
    // kHugePage is 2,097,152, a power of two, so masking rounds up: 3,000,000 bytes become
    // 4,194,304.
    const std::size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    p = std::aligned_alloc(kHugePage, rounded);
    // A hint only: where the system has no huge pages nothing changes.
    if (p != nullptr) madvise(p, rounded, MADV_HUGEPAGE);
  } else {
    p = std::malloc(bytes == 0 ? 1 : bytes);
  }
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// ---------------------------------------------------------------------------
// Surfaces

SurfaceImpl::SurfaceImpl(TextureImpl* owner, DeviceLinkPtr device, D3DFORMAT format, UINT width,
                         UINT height, DWORD usage, D3DPOOL pool)
    : owner_(owner),
      device_(std::move(device)),
      format_(format),
      layout_(FindStorageLayout(format)),
      width_(width),
      height_(height),
      usage_(usage),
      pool_(pool) {
  Allocate();
  // A texture's levels are not counted as objects of their own; the texture counts itself once,
  // and the destructor mirrors this.
  if (owner_ == nullptr) NoteObjectCreated();
}

SurfaceImpl::~SurfaceImpl() {
  if (owner_ == nullptr) NoteObjectDestroyed();
}

// Render-target textures never lock, so their layout is the device's own.
// A row of a power-of-two number of bytes would put every row's texel at one
// column into the same cache set; a turned quad walks the texture down its
// columns and would then evict its own texels. One cache line more per row
// spreads consecutive rows over all the sets.
constexpr std::uint32_t kRowSkewBytes = 64;
// Only pitches of at least this many bytes get the skew.
constexpr std::uint32_t kSkewFromPitch = 1024;

void SurfaceImpl::Allocate() {
  pitch_ = RowPitch(*layout_, width_);
  // The skew applies only to render-target levels of a texture whose pitch is a power of two of
  // 1024 bytes or more. 256 A8R8G8B8 pixels give 1024 bytes, raised to 1088, while a 200-pixel row
  // of 800 bytes keeps its pitch. A pitch of zero fails the first test.
  if (owner_ != nullptr && (usage_ & D3DUSAGE_RENDERTARGET) != 0 && pitch_ >= kSkewFromPitch &&
      (pitch_ & (pitch_ - 1)) == 0) {
    pitch_ += kRowSkewBytes;
  }
  // Fresh surfaces read as zero, so every run starts from the same pixels.
  storage_.assign(static_cast<size_t>(pitch_) * UnitRows(*layout_, height_), 0);
  // The storage was just zeroed, so it is known to be zero, and no earlier clear describes it any
  // longer.
  knownZero_ = true;
  knownClears_.ForgetAll();
}

void SurfaceImpl::Resize(UINT width, UINT height) {
  width_ = width;
  height_ = height;
  // Dropping the lent memory makes AsTarget draw into the new own storage; the old pixels are
  // discarded.
  lent_ = nullptr;
  Allocate();
}

void SurfaceImpl::DrawInto(std::uint32_t* lent, std::uint32_t pitch, bool kept) {
  // Memory the display may have changed (fresh, reused, recreated at the
  // same address) could overlap any memory known before, and holds
  // whatever it holds even when it is the memory drawn in last.
  if (lent != nullptr && !kept) {
    knownClears_.ForgetAll();
    knownZero_ = false;
  }
  // The same lent memory at the same pitch, or own storage again, keeps what is known; any other
  // target cannot be assumed zero. A null `lent` means own storage, and its pitch is then ignored.
  if (lent == lent_ && (lent == nullptr || pitch == lentPitch_)) return;
  lent_ = lent;
  lentPitch_ = pitch;
  knownZero_ = false;
}

ULONG SurfaceImpl::AddRef() {
  // A level shares its texture's count, so a reference to a level keeps the whole texture alive. A
  // surface without an owner counts itself and deletes itself at zero.
  if (owner_ != nullptr) return owner_->AddRef();
  return ++refs_;
}

ULONG SurfaceImpl::Release() {
  if (owner_ != nullptr) return owner_->Release();
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT SurfaceImpl::GetDesc(D3DSURFACE_DESC* pDesc) {
  if (pDesc == nullptr) return D3DERR_INVALIDCALL;
  pDesc->Format = format_;
  pDesc->Type = D3DRTYPE_SURFACE;
  pDesc->Usage = usage_;
  pDesc->Pool = pool_;
  pDesc->Size = static_cast<UINT>(storage_.size());
  pDesc->MultiSampleType = D3DMULTISAMPLE_NONE;
  pDesc->Width = width_;
  pDesc->Height = height_;
  return D3D_OK;
}

HRESULT SurfaceImpl::LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
  (void)Flags;  // a read-only lock is a promise of the caller; nothing to do for it here
  // The device is flushed before any check, even when the lock is then refused.
  device_->Flush();
  HRESULT failure = D3DERR_INVALIDCALL;
  bool refused = pLockedRect == nullptr || pool_ == D3DPOOL_DEFAULT || locked_;
  LONG left = 0, top = 0;
  if (!refused && pRect != nullptr) {
    const RECT& r = *pRect;
    const LONG w = static_cast<LONG>(width_), h = static_cast<LONG>(height_);
    const LONG uw = static_cast<LONG>(layout_->unitWidth),
               uh = static_cast<LONG>(layout_->unitHeight);
    // The rectangle must lie in the surface, not be inverted, and start on a unit boundary; it may
    // end off a boundary only at the surface's edge. For a 10x10 DXT1 surface, {4,4,10,10} is
    // accepted and {4,4,9,10} or {2,0,4,4} refused.
    refused = r.left < 0 || r.top < 0 || r.left > r.right || r.top > r.bottom || r.right > w ||
              r.bottom > h || r.left % uw != 0 || r.top % uh != 0 ||
              (r.right % uw != 0 && r.right != w) || (r.bottom % uh != 0 && r.bottom != h);
    left = r.left;
    top = r.top;
  }
  // An injected failure is tried only on an otherwise valid call and may replace the returned
  // code; NoteLockRect sees both outcomes.
  if (!refused && ShouldFail(Failure::LockRect, &failure)) refused = true;
  NoteLockRect(!refused);
  if (refused) return failure;
  locked_ = true;
  // The caller may write anything, so nothing known about the contents survives the lock.
  knownZero_ = false;
  knownClears_.ForgetAll();
  pLockedRect->Pitch = static_cast<INT>(pitch_);
  // The address counts whole units: for A8R8G8B8 at (8, 2) with a pitch of 1088 it is 2 x 1088 + 8
  // x 4 = 2208 bytes in. A null rectangle locks from the origin.
  pLockedRect->pBits =
      storage_.data() + static_cast<size_t>(top / static_cast<LONG>(layout_->unitHeight)) * pitch_ +
      static_cast<size_t>(left / static_cast<LONG>(layout_->unitWidth)) * layout_->unitBytes;
  return D3D_OK;
}

HRESULT SurfaceImpl::UnlockRect() {
  // The unlock is recorded even when nothing was locked, and then fails.
  NoteUnlockRect(locked_);
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  return D3D_OK;
}

raster::ColorTarget SurfaceImpl::AsTarget() {
  raster::ColorTarget t;
  // Drawing goes to lent memory, with its own pitch, when there is any; AsTexture below always
  // samples own storage.
  t.pixels = lent_ != nullptr ? lent_ : reinterpret_cast<std::uint32_t*>(storage_.data());
  t.width = static_cast<int>(width_);
  t.height = static_cast<int>(height_);
  t.pitch = static_cast<int>(lent_ != nullptr ? lentPitch_ : pitch_);
  return t;
}

raster::TextureView SurfaceImpl::AsTexture() const {
  raster::TextureView t;
  t.texels = reinterpret_cast<const std::uint32_t*>(storage_.data());
  t.width = static_cast<int>(width_);
  t.height = static_cast<int>(height_);
  t.pitch = static_cast<int>(pitch_);
  t.opaque = format_ == D3DFMT_X8R8G8B8;
  return t;
}

// ---------------------------------------------------------------------------
// Textures

TextureImpl::TextureImpl(const DeviceLinkPtr& device, UINT width, UINT height, UINT levels,
                         DWORD usage, D3DFORMAT format, D3DPOOL pool) {
  // Each level halves the previous one, but never below 1: 100x30 with three levels gives 100x30,
  // 50x15 and 25x7. Zero levels create none.
  for (UINT i = 0; i < levels; ++i) {
    levels_.push_back(std::make_unique<SurfaceImpl>(this, device, format, std::max(1u, width >> i),
                                                    std::max(1u, height >> i), usage, pool));
  }
  NoteObjectCreated();
}

TextureImpl::~TextureImpl() {
  NoteObjectDestroyed();
}

ULONG TextureImpl::AddRef() {
  return ++refs_;
}

ULONG TextureImpl::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT TextureImpl::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) {
  if (Level >= levels_.size()) return D3DERR_INVALIDCALL;
  return levels_[Level]->GetDesc(pDesc);
}

HRESULT TextureImpl::GetSurfaceLevel(UINT Level, IDirect3DSurface8** ppSurfaceLevel) {
  if (Level >= levels_.size() || ppSurfaceLevel == nullptr) return D3DERR_INVALIDCALL;
  // The reference handed out is the texture's, which the level's Release gives back.
  AddRef();
  *ppSurfaceLevel = levels_[Level].get();
  return D3D_OK;
}

HRESULT TextureImpl::LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect,
                              DWORD Flags) {
  if (Level >= levels_.size()) return D3DERR_INVALIDCALL;
  return levels_[Level]->LockRect(pLockedRect, pRect, Flags);
}

HRESULT TextureImpl::UnlockRect(UINT Level) {
  if (Level >= levels_.size()) return D3DERR_INVALIDCALL;
  return levels_[Level]->UnlockRect();
}

// ---------------------------------------------------------------------------
// Vertex buffers

VertexBufferImpl::VertexBufferImpl(DeviceLinkPtr device, UINT length, DWORD usage, DWORD fvf,
                                   D3DPOOL pool)
    : device_(std::move(device)), storage_(length, 0), usage_(usage), fvf_(fvf), pool_(pool) {
  NoteObjectCreated();
}

VertexBufferImpl::~VertexBufferImpl() {
  NoteObjectDestroyed();
}

ULONG VertexBufferImpl::AddRef() {
  return ++refs_;
}

ULONG VertexBufferImpl::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT VertexBufferImpl::Lock(UINT OffsetToLock, UINT SizeToLock, BYTE** ppbData, DWORD Flags) {
  (void)Flags;
  device_->Flush();
  const UINT length = static_cast<UINT>(storage_.size());
  // Writing the bound as length - OffsetToLock keeps Offset + Size from overflowing. With 100
  // bytes, offset 90 and size 20 is refused, while offset 100 and size 0 is accepted.
  if (ppbData == nullptr || locked_ || OffsetToLock > length ||
      SizeToLock > length - OffsetToLock) {
    return D3DERR_INVALIDCALL;
  }
  HRESULT failure = D3DERR_INVALIDCALL;
  if (ShouldFail(Failure::LockVertexBuffer, &failure)) return failure;
  locked_ = true;
  // Every successful lock bumps the version, whether or not the caller then writes.
  ++version_;
  *ppbData = storage_.data() + OffsetToLock;
  return D3D_OK;
}

HRESULT VertexBufferImpl::Unlock() {
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  return D3D_OK;
}

HRESULT VertexBufferImpl::GetDesc(D3DVERTEXBUFFER_DESC* pDesc) {
  if (pDesc == nullptr) return D3DERR_INVALIDCALL;
  pDesc->Format = D3DFMT_VERTEXDATA;
  pDesc->Type = D3DRTYPE_VERTEXBUFFER;
  pDesc->Usage = usage_;
  pDesc->Pool = pool_;
  pDesc->Size = static_cast<UINT>(storage_.size());
  pDesc->FVF = fvf_;
  return D3D_OK;
}

}  // namespace d3d8
