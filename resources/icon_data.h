// The program's icon (group 100): an icon directory and the images its rows
// name, as the platform stores an icon in a module. icon_data.cpp is written
// by the icon maker (tools/make_icon.cpp) from the effect's own frames.
#pragma once

#include <cstddef>

#include "platform/wintypes.h"

namespace resources {

// One image of the icon as a module stores it.
struct IconResourceImage {
  WORD id = 0;                 // the image number the directory's row gives
  const BYTE* data = nullptr;  // info header, colour table, colour rows, mask rows
  std::size_t size = 0;
};

struct IconData {
  const BYTE* group = nullptr;  // the directory: reserved 0, type 1, count, 14-byte rows
  std::size_t groupSize = 0;
  const IconResourceImage* images = nullptr;
  std::size_t imageCount = 0;
};

const IconData& ProgramIcon();

}  // namespace resources
