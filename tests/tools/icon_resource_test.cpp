// The icon the program links in is the icon file in the repository, image
// for image, in the group's order, sizes, depths and numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/resources.h"
#include "resources/icon_data.h"

namespace {

// Same little-endian reader over a raw pointer, without bounds checks, so the caller must stay
// inside the data.
std::uint32_t Read(const BYTE* b, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= std::uint32_t{b[i]} << (8 * i);
  return v;
}

TEST(ProgramIcon, MatchesTheIconFileAndTheResourceTable) {
  std::ifstream in(KALETH_SOURCE_DIR "/resources/kaleth.ico", std::ios::binary);
  ASSERT_TRUE(in) << "resources/kaleth.ico";
  const std::vector<BYTE> file((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  const resources::IconData& icon = resources::ProgramIcon();
  // 48 bytes: the 6-byte head plus three 14-byte rows.
  ASSERT_EQ(6u + 3 * 14, icon.groupSize);
  ASSERT_EQ(3u, icon.imageCount);
  EXPECT_EQ(0, std::memcmp(icon.group, file.data(), 6)) << "same head: icon, three images";
  struct Row {
    int size, colours, bits;
  };
  // The 4-bit image records 16 colours, the 8-bit ones 0, as in the icon file's own directory.
  const Row rows[] = {{32, 16, 4}, {64, 0, 8}, {48, 0, 8}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const BYTE* row = icon.group + 6 + 14 * i;
    EXPECT_EQ(std::uint32_t(rows[i].size), Read(row, 1));
    EXPECT_EQ(std::uint32_t(rows[i].size), Read(row + 1, 1));
    EXPECT_EQ(std::uint32_t(rows[i].colours), Read(row + 2, 1));
    EXPECT_EQ(std::uint32_t(rows[i].bits), Read(row + 6, 2));
    EXPECT_EQ(std::uint32_t(i + 1), Read(row + 12, 2)) << "image number";
    EXPECT_EQ(icon.images[i].id, i + 1);
    // The size in the group row, the linked image's size and the file directory's size must all
    // agree before comparing the bytes.
    ASSERT_EQ(Read(row + 8, 4), icon.images[i].size);
    const BYTE* fileRow = file.data() + 6 + 16 * i;
    ASSERT_EQ(icon.images[i].size, Read(fileRow + 8, 4));
    // The file's row holds the image's offset at byte 12, which locates the bytes the linked image
    // must equal.
    EXPECT_EQ(0, std::memcmp(icon.images[i].data, file.data() + Read(fileRow + 12, 4),
                             icon.images[i].size))
        << "the linked image is the file's";
  }

  // The program's resource table carries the group as number 100 and each
  // image under its number.
  const platform::ResourceTable& table = platform::ProgramResources();
  // One group plus three images make 4 matches; a missing entry gives fewer, a duplicated one
  // more.
  int found = 0;
  for (std::size_t i = 0; i < table.count; ++i) {
    const platform::ResourceItem& item = table.items[i];
    if (item.type == platform::ResourceType::GroupIcon && item.id == 100 && item.data == icon.group)
      ++found;
    for (int k = 0; k < 3; ++k)
      if (item.type == platform::ResourceType::Icon && item.id == k + 1 &&
          item.data == icon.images[k].data)
        ++found;
  }
  EXPECT_EQ(4, found);
}

}  // namespace
