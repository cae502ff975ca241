// The front end of the software device: the Direct3D 8 objects. They check
// arguments, count references and return the platform's result codes; the
// pixels are drawn by the rasterizer (raster/), which sees only plain records.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/d3d8.h"
#include "platform/d3d8/faults.h"
#include "platform/d3d8/known_clear.h"
#include "platform/d3d8/raster/batching.h"
#include "platform/d3d8/storage.h"

namespace d3d8 {

// A device holds work back (see the queue in device.cpp). Its resources reach
// it through this link: a lock first has the device finish what waits, so
// that what is read or changed through the lock is what the program has
// drawn. Resources may outlive their device, which unhooks itself when it
// goes; two resources belong to the same device when they share the link.
class DeviceWork {
 public:
  virtual void Flush() = 0;

 protected:
  ~DeviceWork() = default;
};
struct DeviceLink {
  DeviceWork* device = nullptr;
  void Flush() {
    if (device != nullptr) device->Flush();
  }
};
using DeviceLinkPtr = std::shared_ptr<DeviceLink>;

// Which pixel loop new devices draw with (the benchmark compares both).
void SetDefaultRasterPath(raster::Path path);

class TextureImpl;

// Allocates surface storage; large blocks are aligned to 2 MiB and offered to
// the system as huge pages, so that a texture walked across its rows (a
// turned quad) does not miss the address translation caches at every row.
template <class T>
struct StorageAllocator {
  using value_type = T;
  StorageAllocator() = default;
  template <class U>
  StorageAllocator(const StorageAllocator<U>&) {}
  T* allocate(std::size_t n);
  void deallocate(T* p, std::size_t) { std::free(p); }
  bool operator==(const StorageAllocator&) const { return true; }
};
void* AllocateStorage(std::size_t bytes);  // throws std::bad_alloc
template <class T>
T* StorageAllocator<T>::allocate(std::size_t n) {
  return static_cast<T*>(AllocateStorage(n * sizeof(T)));
}

// Pixel storage of one surface: a texture level or a back buffer.
class SurfaceImpl final : public IDirect3DSurface8 {
 public:
  // A level of `owner` (references go to the texture), or a surface of its
  // own when owner is null.
  SurfaceImpl(TextureImpl* owner, DeviceLinkPtr device, D3DFORMAT format, UINT width, UINT height,
              DWORD usage, D3DPOOL pool);
  ~SurfaceImpl();

  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetDesc(D3DSURFACE_DESC* pDesc) override;
  HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
  HRESULT UnlockRect() override;

  // For the device: the pixels as a colour target or a texture view.
  raster::ColorTarget AsTarget();
  raster::TextureView AsTexture() const;
  // A back buffer follows its window; the old contents are dropped.
  void Resize(UINT width, UINT height);
  // A back buffer may be drawn in memory the display lends (the frame it
  // will show), rows `pitch` bytes apart; null goes back to its own memory.
  // Lent memory holds whatever the display left in it, unless the display
  // says it `kept` what this surface last drew there.
  void DrawInto(std::uint32_t* lent, std::uint32_t pitch, bool kept);
  // What the device knows of the clears it filled in this surface's memory.
  // Whatever writes the pixels other than through FillClearAround forgets
  // that memory; a resize, a lock and lent memory not kept forget all.
  KnownClears& knownClears() { return knownClears_; }
  // Whether every pixel is known to be 0 (fresh, or cleared to 0 and not
  // drawn into or locked since).
  bool knownZero() const { return knownZero_; }
  void SetKnownZero(bool zero) { knownZero_ = zero; }

  D3DFORMAT format() const { return format_; }
  UINT width() const { return width_; }
  UINT height() const { return height_; }
  DWORD usage() const { return usage_; }
  D3DPOOL pool() const { return pool_; }
  const DeviceLinkPtr& device() const { return device_; }

 private:
  void Allocate();

  TextureImpl* owner_;
  std::atomic<ULONG> refs_{1};
  DeviceLinkPtr device_;
  D3DFORMAT format_;
  const StorageLayout* layout_;
  UINT width_, height_;
  DWORD usage_;
  D3DPOOL pool_;
  std::uint32_t pitch_ = 0;
  std::vector<std::uint8_t, StorageAllocator<std::uint8_t>> storage_;
  std::uint32_t* lent_ = nullptr;
  std::uint32_t lentPitch_ = 0;
  bool locked_ = false;
  bool knownZero_ = true;
  KnownClears knownClears_;
};

class TextureImpl final : public IDirect3DTexture8 {
 public:
  // Throws std::bad_alloc when the memory is not there.
  TextureImpl(const DeviceLinkPtr& device, UINT width, UINT height, UINT levels, DWORD usage,
              D3DFORMAT format, D3DPOOL pool);
  ~TextureImpl();

  ULONG AddRef() override;
  ULONG Release() override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD GetLevelCount() override { return static_cast<DWORD>(levels_.size()); }
  HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
  HRESULT GetSurfaceLevel(UINT Level, IDirect3DSurface8** ppSurfaceLevel) override;
  HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect,
                   DWORD Flags) override;
  HRESULT UnlockRect(UINT Level) override;

  SurfaceImpl* level(UINT i) { return levels_[i].get(); }

 private:
  std::atomic<ULONG> refs_{1};
  std::vector<std::unique_ptr<SurfaceImpl>> levels_;
};

class VertexBufferImpl final : public IDirect3DVertexBuffer8 {
 public:
  VertexBufferImpl(DeviceLinkPtr device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
  ~VertexBufferImpl();

  ULONG AddRef() override;
  ULONG Release() override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, BYTE** ppbData, DWORD Flags) override;
  HRESULT Unlock() override;
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* pDesc) override;

  const std::uint8_t* bytes() const { return storage_.data(); }
  UINT length() const { return static_cast<UINT>(storage_.size()); }
  // Bumped by every lock, so a repeated draw can tell the vertices are the same.
  std::uint64_t version() const { return version_; }
  const DeviceLinkPtr& device() const { return device_; }

 private:
  DeviceLinkPtr device_;
  std::atomic<ULONG> refs_{1};
  std::vector<std::uint8_t> storage_;
  DWORD usage_, fvf_;
  D3DPOOL pool_;
  bool locked_ = false;
  std::uint64_t version_ = 0;
};

}  // namespace d3d8
