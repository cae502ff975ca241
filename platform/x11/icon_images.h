// The program's icon from its resources, as the images a desktop shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/resources.h"
#include "platform/x11/x11_backend.h"

namespace platform::x11 {

// Decodes one icon image as stored in resources (an info header, a colour
// table for 1, 4 and 8 bits per pixel, colour rows and mask rows, both
// bottom-up and padded to 4 bytes). False when the bytes are not a whole
// image of a depth we read (1, 4, 8, 24, 32 bits); `out` is then unchanged.
bool DecodeIconImage(const void* data, std::size_t size, IconImage* out);

// Every image of icon group `groupId` in `table` that decodes; none when the
// group is missing.
std::vector<IconImage> IconImagesFromResources(const ResourceTable& table, WORD groupId);

}  // namespace platform::x11
