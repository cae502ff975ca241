// Icon images from the program's resources, decoded for the desktop.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/x11/icon_images.h"

namespace {

using platform::ResourceItem;
using platform::ResourceTable;
using platform::ResourceType;
using platform::x11::DecodeIconImage;
using platform::x11::IconImage;
using platform::x11::IconImagesFromResources;

// Writes the low 16 bits of x, low byte first.
void Put16(std::vector<std::uint8_t>& v, unsigned x) {
  v.push_back(static_cast<std::uint8_t>(x));
  v.push_back(static_cast<std::uint8_t>(x >> 8));
}
// Little-endian 32 bits: the low half through Put16, then the high half.
void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

// Lays out the 40-byte header the decoder reads. The bit depth lands at byte 14, and the first of
// the four zero words, compression, lands at byte 16; the damage test overwrites both. The last
// word, colours important, stays 0.
std::vector<std::uint8_t> Header(int width, int height, int bits, std::uint32_t coloursUsed) {
  std::vector<std::uint8_t> v;
  Put32(v, 40);
  Put32(v, static_cast<std::uint32_t>(width));
  Put32(v, static_cast<std::uint32_t>(height * 2));  // colour rows and mask rows
  Put16(v, 1);
  Put16(v, static_cast<unsigned>(bits));
  for (int i = 0; i < 4; ++i) Put32(v, 0);
  Put32(v, coloursUsed);
  Put32(v, 0);
  return v;
}

// 3 x 2 pixels, 4 bits each: palette red, green, blue; the mask clears the
// bottom-right pixel. Rows are stored bottom-up.
std::vector<std::uint8_t> FourBitImage() {
  // Three palette entries follow the header, so the rows start at byte 52; each 3-pixel row is 12
  // bits padded to 4 bytes, and the whole image is 68 bytes.
  std::vector<std::uint8_t> v = Header(3, 2, 4, 3);
  for (std::uint32_t rgb : {0xFF0000u, 0x00FF00u, 0x0000FFu})
    Put32(v, rgb);                              // stored blue, green, red, 0
  // In a 4-bit row the first pixel is the high nibble: 0x21 reads as index 2 then 1, and the next
  // byte's high nibble gives index 0.
  v.insert(v.end(), {0x21, 0x00, 0x00, 0x00});  // bottom row: blue, green, red
  v.insert(v.end(), {0x01, 0x20, 0x00, 0x00});  // top row: red, green, blue
  // Mask bits run from the top bit down, so 0x20 sets bit 5, the third pixel; mask rows are padded
  // to 4 bytes like the colour rows.
  v.insert(v.end(), {0x20, 0x00, 0x00, 0x00});  // bottom mask: third pixel transparent
  v.insert(v.end(), {0x00, 0x00, 0x00, 0x00});
  return v;
}

TEST(IconImages, FourBitImageWithPaletteAndMask) {
  std::vector<std::uint8_t> bytes = FourBitImage();
  IconImage image;
  ASSERT_TRUE(DecodeIconImage(bytes.data(), bytes.size(), &image));
  EXPECT_EQ(image.width, 3);
  EXPECT_EQ(image.height, 2);
  // Rows come back top-down as 0xAARRGGBB, opaque where the mask bit is clear and all zero where
  // it is set.
  EXPECT_EQ(image.argb, (std::vector<std::uint32_t>{0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu,
                                                    0xFF0000FFu, 0xFF00FF00u, 0x00000000u}));
}

TEST(IconImages, ThirtyTwoBitImageKeepsItsAlpha) {
  // At 32 bits there is no palette; each row is one 4-byte pixel, and the two zero words after
  // them are the padded mask rows.
  std::vector<std::uint8_t> v = Header(1, 2, 32, 0);
  Put32(v, 0x80102030u);  // bottom
  Put32(v, 0xFF405060u);  // top
  Put32(v, 0);
  Put32(v, 0);
  IconImage image;
  ASSERT_TRUE(DecodeIconImage(v.data(), v.size(), &image));
  // The stored alpha 0x80 survives although its mask bit is clear, and the top row comes first.
  EXPECT_EQ(image.argb, (std::vector<std::uint32_t>{0xFF405060u, 0x80102030u}));
}

TEST(IconImages, DamagedImagesAreRefusedAndChangeNothing) {
  std::vector<std::uint8_t> whole = FourBitImage();
  IconImage image;
  image.width = 7;
  // Cuts: no bytes, one byte short of the header, and one byte short of the last mask row.
  for (std::size_t cut : {std::size_t{0}, std::size_t{39}, whole.size() - 1}) {
    EXPECT_FALSE(DecodeIconImage(whole.data(), cut, &image)) << cut;
  }
  std::vector<std::uint8_t> compressed = whole;
  // Byte 16 is the compression field.
  compressed[16] = 1;
  EXPECT_FALSE(DecodeIconImage(compressed.data(), compressed.size(), &image));
  std::vector<std::uint8_t> oddDepth = whole;
  // Byte 14 is the bit depth.
  oddDepth[14] = 5;
  EXPECT_FALSE(DecodeIconImage(oddDepth.data(), oddDepth.size(), &image));
  // Refused decodes leave the output alone: width still holds the 7 set before.
  EXPECT_EQ(image.width, 7);
}

TEST(IconImages, GroupListsItsImagesByNumber) {
  std::vector<std::uint8_t> picture = FourBitImage();
  std::vector<std::uint8_t> group;
  // Group head: reserved 0, type 1, then two rows of 14 bytes, each ending in an image's number
  // instead of an offset.
  Put16(group, 0);
  Put16(group, 1);
  Put16(group, 2);
  for (unsigned id : {7u, 9u}) {  // image 9 does not exist and is skipped
    // Width 3, height 2, 16 colours, reserved; then 1 plane, 4 bits, the image's byte count and
    // its number.
    group.insert(group.end(), {3, 2, 16, 0});
    Put16(group, 1);
    Put16(group, 4);
    Put32(group, static_cast<std::uint32_t>(picture.size()));
    Put16(group, id);
  }
  const ResourceItem items[] = {
      {ResourceType::GroupIcon, 100, group.data(), group.size(), 1033},
      {ResourceType::Icon, 7, picture.data(), picture.size(), 1033},
  };
  ResourceTable table{items, 2};
  std::vector<IconImage> images = IconImagesFromResources(table, 100);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].width, 3);
  // A group number absent from the table gives no images rather than failing.
  EXPECT_TRUE(IconImagesFromResources(table, 101).empty());
}

}  // namespace
