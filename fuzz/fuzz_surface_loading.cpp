// FilterMipChain, CopyMemoryToSurface and CopySurfaceToSurface on textures of
// the software device, on the test desktop. Beyond crashes it checks that the
// source (memory or surface) never changes, that a refused call changes no
// level, and that a copy writes nothing outside its rectangle (widened to
// whole pairs or blocks) and a chain nothing at or above its source level.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_formats.h"
#include "fuzz/fuzz_image.h"
#include "fuzz/fuzz_input.h"
#include "platform/d3d8.h"
#include "platform/testing/headless_desktop.h"
#include "platform/win32.h"
#include "surface/surface_loading.h"

namespace {

// Every message gets the default handling; the window only has to exist as the device's window.
LRESULT CALLBACK PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// One desktop, window and device for the whole run; the fuzzer never ends
// the process in an orderly way, so they are never torn down.
IDirect3DDevice8* Device() {
  // The lambda runs only on the first call, since it initialises a function-local static, so every
  // later input reuses the same device.
  static IDirect3DDevice8* device = [] {
    // Static so the desktop outlives the lambda and stays up for as long as the device and window
    // need it.
    static platform::testing::HeadlessDesktop desktop;
    WNDCLASSA wc{};
    wc.lpfnWndProc = PlainWindowProc;
    wc.lpszClassName = "KalethFuzz";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, "KalethFuzz", "fuzz", WS_POPUP | WS_VISIBLE, 0, 0, 64, 48,
                                  nullptr, nullptr, nullptr, nullptr);
    // Kept in a static and never released, like the device made from it.
    static IDirect3D8* direct3d = Direct3DCreate8(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window;
    pp.Windowed = TRUE;
    IDirect3DDevice8* made = nullptr;
    direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                           D3DCREATE_MIXED_VERTEXPROCESSING, &pp, &made);
    // made starts out null, so a device that is not made stops the run here, whatever CreateDevice
    // returned.
    Require(made != nullptr, "the device is made");
    return made;
  }();
  return device;
}

// A level as an image of tightly packed rows of units (no memory yet), its
// box the whole level.
FuzzImage LevelShape(IDirect3DTexture8* texture, UINT level) {
  D3DSURFACE_DESC desc{};
  texture->GetLevelDesc(level, &desc);
  // rowPadding stays 0, so pitches describe tightly packed units, the same layout ReadLevel
  // produces and OnlyRectangleChanged reads.
  FuzzImage shape;
  shape.format = desc.Format;
  shape.width = desc.Width;
  shape.height = desc.Height;
  shape.depth = 1;
  shape.box = {0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height), 0, 1};
  return shape;
}

// A level's pixels as tightly packed rows of units.
std::vector<std::uint8_t> ReadLevel(IDirect3DTexture8* texture, UINT level) {
  const FuzzImage shape = LevelShape(texture, level);
  // Bytes per row of units, excluding the lock's pitch; with 4x4 units a 5x3 level has 2 unit
  // columns and 1 unit row.
  const std::size_t rowBytes = shape.UnitColumns() * shape.Unit().unitBytes;
  std::vector<std::uint8_t> bytes(rowBytes * shape.UnitRows());
  D3DLOCKED_RECT locked{};
  Require(SUCCEEDED(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY)),
          "a managed level locks");
  // Copies row by row so the padding the lock's Pitch may add is dropped, and two reads of an
  // unchanged level compare equal.
  for (unsigned r = 0; r < shape.UnitRows(); ++r)
    std::memcpy(&bytes[r * rowBytes],
                static_cast<const std::uint8_t*>(locked.pBits) + r * locked.Pitch, rowBytes);
  texture->UnlockRect(level);
  return bytes;
}

std::vector<std::vector<std::uint8_t>> ReadAll(IDirect3DTexture8* texture) {
  std::vector<std::vector<std::uint8_t>> levels;
  // Index l of the result holds level l.
  for (UINT l = 0; l < texture->GetLevelCount(); ++l) levels.push_back(ReadLevel(texture, l));
  return levels;
}

void FillLevels(IDirect3DTexture8* texture, FuzzInput& in) {
  for (UINT l = 0; l < texture->GetLevelCount(); ++l) {
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(l, &desc);
    D3DLOCKED_RECT locked{};
    Require(SUCCEEDED(texture->LockRect(l, &locked, nullptr, 0)), "a managed level locks");
    // FillRest does not consume input, so every level starts from the same remaining bytes.
    in.FillRest(static_cast<std::uint8_t*>(locked.pBits), desc.Size);
    texture->UnlockRect(l);
  }
}

// Mostly null (the whole surface); else a rectangle inside, now and then one
// outside or out of order, which must be refused.
bool MakeRect(FuzzInput& in, LONG width, LONG height, RECT& rect) {
  // One in four returns no rectangle, which the callers pass as null.
  if (in.Below(4) == 0) return false;
  // Below(width + 1) gives 0..width, so left may equal width, and right may equal left, giving an
  // empty rectangle; with width 10 and left 7, right is 7..10.
  rect.left = static_cast<LONG>(in.Below(static_cast<unsigned>(width) + 1));
  rect.top = static_cast<LONG>(in.Below(static_cast<unsigned>(height) + 1));
  rect.right =
      rect.left + static_cast<LONG>(in.Below(static_cast<unsigned>(width - rect.left) + 1));
  rect.bottom =
      rect.top + static_cast<LONG>(in.Below(static_cast<unsigned>(height - rect.top) + 1));
  // One in eight moves a single edge, left or bottom, to -2 or to width + 3.
  if (in.Below(8) == 0) (in.Flag() ? rect.left : rect.bottom) = in.Flag() ? -2 : width + 3;
  return true;
}

DWORD MakeFilter(FuzzInput& in) {
  // One in eight the default, one in eight any word, otherwise FILTER_NONE plus 0..4 with 0..7 in
  // bits 16 to 18 and dither now and then.
  switch (in.Below(8)) {
    case 0:
      return FILTER_DEFAULT;
    case 1:
      return in.Word();
    default:
      return (FILTER_NONE + in.Below(5)) | (in.Byte() & 7u) << 16 | (in.Flag() ? FILTER_DITHER : 0);
  }
}

IDirect3DTexture8* MakeTexture(FuzzInput& in) {
  const D3DFORMAT format = static_cast<D3DFORMAT>(ChooseFormat(in.Byte()));
  // levels is 0..3; 0 asks the device for a full chain down to 1x1.
  const UINT width = 1 + in.Below(24), height = 1 + in.Below(24), levels = in.Below(4);
  IDirect3DTexture8* texture = nullptr;
  const D3DPOOL pool = in.Flag() ? D3DPOOL_MANAGED : D3DPOOL_SYSTEMMEM;
  // Formats the device refuses, among them the unknown codes, end the input here.
  if (FAILED(Device()->CreateTexture(width, height, levels, 0, format, pool, &texture)))
    return nullptr;
  FillLevels(texture, in);
  return texture;
}

// Whether every byte of `after` outside the rectangle (null: the whole level)
// widened to units equals `before`.
bool OnlyRectangleChanged(IDirect3DTexture8* texture, UINT level, const RECT* rect,
                          const std::vector<std::uint8_t>& before,
                          const std::vector<std::uint8_t>& after) {
  FuzzImage shape = LevelShape(texture, level);
  if (rect != nullptr) shape.box = {rect->left, rect->top, rect->right, rect->bottom, 0, 1};
  // The level after the call becomes the image's memory, so FirstChangeOutsideBox compares it byte
  // by byte with the level before.
  shape.memory = after;
  return FirstChangeOutsideBox(shape, before) < 0;
}

void RunMipChain(FuzzInput& in, IDirect3DTexture8* texture) {
  const auto before = ReadAll(texture);
  // One in eight the all-ones level, otherwise 0..4, which may lie beyond the texture's last
  // level.
  const DWORD sourceLevel = in.Below(8) == 0 ? 0xFFFFFFFFu : in.Below(5);
  std::vector<PALETTEENTRY> palette(256);
  in.FillRest(reinterpret_cast<std::uint8_t*>(palette.data()), palette.size() * sizeof palette[0]);
  const HRESULT result =
      FilterMipChain(texture, in.Flag() ? palette.data() : nullptr, sourceLevel, MakeFilter(in));
  const auto after = ReadAll(texture);
  // Only a refusal for a level past the last one (and not the all-ones value) must leave every
  // level unchanged.
  if (FAILED(result) && (sourceLevel >= before.size() && sourceLevel != 0xFFFFFFFFu))
    Require(after == before, "a refused chain changes nothing");
  // The all-ones value is checked like level 0; with source level 2 and five levels, levels 0, 1
  // and 2 must match.
  const std::size_t first = sourceLevel == 0xFFFFFFFFu ? 0 : sourceLevel;
  for (std::size_t l = 0; l <= first && l < before.size(); ++l)
    Require(after[l] == before[l], "a chain leaves its source level and those above it alone");
}

void RunMemoryCopy(FuzzInput& in, IDirect3DTexture8* texture) {
  const UINT level = in.Below(texture->GetLevelCount());
  D3DSURFACE_DESC desc{};
  texture->GetLevelDesc(level, &desc);
  RECT destinationRect{};
  const bool hasDestinationRect =
      MakeRect(in, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height), destinationRect);

  // The source: a rectangle of a format in memory that holds it exactly.
  FuzzImage source;
  source.format = ChooseFormat(in.Byte());
  // Width and height may be 0, a source without pixels.
  source.width = in.Below(20);
  source.height = in.Below(20);
  source.depth = 1;
  source.rowPadding = in.Below(5);
  RECT sourceRect{static_cast<LONG>(in.Below(source.width + 1)),
                  static_cast<LONG>(in.Below(source.height + 1)), static_cast<LONG>(source.width),
                  static_cast<LONG>(source.height)};
  // One in eight, left or top becomes -1.
  if (in.Below(8) == 0) (in.Flag() ? sourceRect.left : sourceRect.top) = -1;
  const std::size_t bytes = source.width == 0 || source.height == 0
                                ? 1  // no pixel at all: the caller's memory may be one byte
                                : (source.Allocate(), source.memory.size());
  // Changes nothing when Allocate already sized the memory; otherwise makes the one-byte buffer.
  source.memory.resize(bytes);
  in.FillRest(source.memory.data(), source.memory.size());
  const std::vector<std::uint8_t> sourceBefore = source.memory;

  std::vector<PALETTEENTRY> palette(256);
  // FillRest does not advance, so the palette begins with the same bytes as the source memory.
  in.FillRest(reinterpret_cast<std::uint8_t*>(palette.data()), palette.size() * sizeof palette[0]);
  IDirect3DSurface8* surface = nullptr;
  texture->GetSurfaceLevel(level, &surface);
  // Snapshot taken right before the call, after the surface is fetched.
  const auto before = ReadLevel(texture, level);
  const RECT* rect = hasDestinationRect ? &destinationRect : nullptr;
  const HRESULT result = CopyMemoryToSurface(
      surface, in.Flag() ? palette.data() : nullptr, rect, source.memory.data(),
      static_cast<D3DFORMAT>(source.format), static_cast<UINT>(source.RowPitch()),
      in.Flag() ? palette.data() : nullptr, &sourceRect, MakeFilter(in), in.Flag() ? in.Word() : 0);
  // Released before ReadLevel locks the level again; the texture still holds it.
  surface->Release();
  const auto after = ReadLevel(texture, level);
  Require(source.memory == sourceBefore, "the source memory is never written");
  if (FAILED(result)) Require(after == before, "a refused copy changes nothing");
  // Checked even on success: the rectangle, widened to whole units, bounds any change; a null
  // rectangle allows the whole level.
  Require(OnlyRectangleChanged(texture, level, rect, before, after),
          "a copy writes nothing outside its rectangle");
}

void RunSurfaceCopy(FuzzInput& in, IDirect3DTexture8* texture, IDirect3DTexture8* other) {
  const UINT level = in.Below(texture->GetLevelCount());
  // The two textures are made separately and may differ in format and size.
  const UINT otherLevel = in.Below(other->GetLevelCount());
  D3DSURFACE_DESC desc{}, otherDesc{};
  texture->GetLevelDesc(level, &desc);
  other->GetLevelDesc(otherLevel, &otherDesc);
  RECT destinationRect{}, sourceRect{};
  const RECT* rect =
      MakeRect(in, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height), destinationRect)
          ? &destinationRect
          : nullptr;
  const RECT* from = MakeRect(in, static_cast<LONG>(otherDesc.Width),
                              static_cast<LONG>(otherDesc.Height), sourceRect)
                         ? &sourceRect
                         : nullptr;
  IDirect3DSurface8* to = nullptr;
  IDirect3DSurface8* source = nullptr;
  texture->GetSurfaceLevel(level, &to);
  other->GetSurfaceLevel(otherLevel, &source);
  const auto before = ReadLevel(texture, level);
  // The whole other texture is read, so a write to any of its levels is caught, not only the
  // source level.
  const auto sourceBefore = ReadAll(other);
  // Both palettes are null here, unlike the memory copy.
  const HRESULT result = CopySurfaceToSurface(to, nullptr, rect, source, nullptr, from,
                                              MakeFilter(in), in.Flag() ? in.Word() : 0);
  to->Release();
  source->Release();
  const auto after = ReadLevel(texture, level);
  Require(ReadAll(other) == sourceBefore, "the source surface is never written");
  if (FAILED(result)) Require(after == before, "a refused copy changes nothing");
  Require(OnlyRectangleChanged(texture, level, rect, before, after),
          "a copy writes nothing outside its rectangle");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  // Chosen before the texture is made, so the same leading byte picks the operation for every
  // input.
  const unsigned operation = in.Below(3);
  IDirect3DTexture8* texture = MakeTexture(in);
  // Unknown formats and refused textures end the case without an operation.
  if (texture == nullptr) return 0;
  if (operation == 0) {
    RunMipChain(in, texture);
  } else if (operation == 1) {
    RunMemoryCopy(in, texture);
  } else if (IDirect3DTexture8* other = MakeTexture(in)) {
    RunSurfaceCopy(in, texture, other);
    other->Release();
  }
  texture->Release();
  return 0;
}
