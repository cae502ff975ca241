/*
 * Decodes icon resources into top-down ARGB pixels. IconImagesFromResources finds a group-icon
 * resource by id, reads the image ids from its entries, looks each one up as an Icon resource in
 * the same table, and keeps the images that DecodeIconImage accepts. DecodeIconImage reads a
 * little-endian device-independent bitmap header, checks that the palette, colour rows and mask
 * fit in the buffer, then converts paletted or direct-colour pixels and applies the 1-bit mask.
 * Images that fail are skipped, so the list can be shorter than the group's count, or empty.
 */
#include "platform/x11/icon_images.h"

#include <cstring>
#include <utility>

namespace platform::x11 {
namespace {

// Bytes are read little-endian whatever the host's byte order.
std::uint32_t ReadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t ReadU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// A linear search that returns the first item matching both type and id.
const ResourceItem* FindItem(const ResourceTable& table, ResourceType type, WORD id) {
  for (std::size_t i = 0; i < table.count; ++i) {
    if (table.items[i].type == type && table.items[i].id == id) return &table.items[i];
  }
  return nullptr;
}

}  // namespace

bool DecodeIconImage(const void* data, std::size_t size, IconImage* out) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // Fewer than 40 bytes cannot hold the header fields read below.
  if (bytes == nullptr || size < 40) return false;
  std::uint32_t headerSize = ReadU32(bytes);
  auto width = static_cast<std::int32_t>(ReadU32(bytes + 4));
  auto doubleHeight = static_cast<std::int32_t>(ReadU32(bytes + 8));
  std::uint16_t bits = ReadU16(bytes + 14);
  std::uint32_t compression = ReadU32(bytes + 16);
  std::uint32_t coloursUsed = ReadU32(bytes + 32);
  // The header's height counts the colour rows and the mask rows.
  int height = doubleHeight / 2;
  // Width and height are limited to 1..256, which keeps the stride and offset products small. An
  // odd stored height drops its last row in the halving; for example, 65 gives 32.
  if (headerSize < 40 || headerSize > size || compression != 0 || width <= 0 || width > 256 ||
      height <= 0 || height > 256) {
    return false;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
  // Paletted images use coloursUsed entries, or 2^bits when it is zero. Example: 4 bits with
  // coloursUsed 0 gives 16 entries, 64 bytes. Direct colour has no palette.
  std::size_t paletteCount = bits <= 8 ? (coloursUsed != 0 ? coloursUsed : (1u << bits)) : 0;
  if (paletteCount > 256) return false;
  // Rows are padded to 4 bytes. A 30-pixel row at 4 bits takes (120 + 31) / 32 * 4 = 16 bytes, and
  // its mask row takes 4 bytes.
  std::size_t colourStride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  std::size_t maskStride = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
  std::size_t paletteAt = headerSize;
  std::size_t colourAt = paletteAt + paletteCount * 4;
  std::size_t maskAt = colourAt + colourStride * static_cast<std::size_t>(height);
  // The mask lies after the palette and the colour rows, so this one check covers all three.
  if (maskAt + maskStride * static_cast<std::size_t>(height) > size) return false;

  IconImage image;
  image.width = width;
  image.height = height;
  image.argb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  bool anyAlpha = false;
  for (int y = 0; y < height; ++y) {
    // Rows are stored bottom-up.
    const std::uint8_t* row =
        bytes + colourAt + colourStride * static_cast<std::size_t>(height - 1 - y);
    const std::uint8_t* mask =
        bytes + maskAt + maskStride * static_cast<std::size_t>(height - 1 - y);
    for (int x = 0; x < width; ++x) {
      std::uint32_t argb = 0;
      if (bits <= 8) {
        std::size_t bitOffset = static_cast<std::size_t>(x) * bits;
        // The leftmost pixel sits in the high bits of a byte. For 4 bits, x = 3 has bitOffset 12,
        // giving byte 1 and a shift of 8 - 4 - 4 = 0, which is the low nibble.
        unsigned index = (row[bitOffset / 8] >> (8 - bits - bitOffset % 8)) & ((1u << bits) - 1);
        // An index past the palette falls back to entry 0.
        if (index >= paletteCount) index = 0;
        const std::uint8_t* entry = bytes + paletteAt + index * 4;  // blue, green, red, unused
        argb = 0xFF000000u | static_cast<std::uint32_t>(entry[2]) << 16 |
               static_cast<std::uint32_t>(entry[1]) << 8 | entry[0];
      } else {
        const std::uint8_t* p = row + static_cast<std::size_t>(x) * (bits / 8);
        // Only 32-bit pixels carry alpha; 24-bit pixels are opaque. Bytes are stored in the order
        // blue, green, red.
        std::uint32_t alpha = bits == 32 ? p[3] : 0xFF;
        anyAlpha = anyAlpha || (bits == 32 && alpha != 0);
        argb = alpha << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
               static_cast<std::uint32_t>(p[1]) << 8 | p[0];
      }
      bool transparent = (mask[x / 8] >> (7 - x % 8)) & 1;
      // A set mask bit clears the pixel. For 32-bit images the alpha channel rules instead, and
      // the mask is applied afterwards only if no pixel had any alpha.
      if (transparent && bits != 32) argb = 0;
      image.argb[static_cast<std::size_t>(y) * width + x] = argb;
    }
  }
  // A 32-bit image without any alpha relies on its mask like the others.
  if (bits == 32 && !anyAlpha) {
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* mask =
          bytes + maskAt + maskStride * static_cast<std::size_t>(height - 1 - y);
      for (int x = 0; x < width; ++x) {
        std::uint32_t& pixel = image.argb[static_cast<std::size_t>(y) * width + x];
        // A set mask bit gives a fully transparent 0; otherwise the pixel is forced opaque.
        pixel = ((mask[x / 8] >> (7 - x % 8)) & 1) ? 0 : (pixel | 0xFF000000u);
      }
    }
  }
  *out = std::move(image);
  return true;
}

// A missing group, or one shorter than its 6-byte header, gives an empty list.
std::vector<IconImage> IconImagesFromResources(const ResourceTable& table, WORD groupId) {
  std::vector<IconImage> images;
  const ResourceItem* group = FindItem(table, ResourceType::GroupIcon, groupId);
  if (group == nullptr || group->data == nullptr || group->size < 6) return images;
  const auto* bytes = static_cast<const std::uint8_t*>(group->data);
  std::size_t count = ReadU16(bytes + 4);
  // The count is at offset 4, and each 14-byte entry holds its image id at offset 12. The loop
  // stops at the count or at the last whole entry, whichever comes first.
  for (std::size_t i = 0; i < count && 6 + (i + 1) * 14 <= group->size; ++i) {
    WORD imageId = ReadU16(bytes + 6 + i * 14 + 12);
    const ResourceItem* item = FindItem(table, ResourceType::Icon, imageId);
    IconImage image;
    if (item != nullptr && DecodeIconImage(item->data, item->size, &image))
      images.push_back(std::move(image));
  }
  return images;
}

}  // namespace platform::x11
