// The program's resources: icon groups and their images, dialog templates
// and strings, found by module instance and number. A real system reads them
// from the module's file; here the program links in a table of them, and
// PlatformMain registers that table for the program's instance. Tests
// register tables of their own (also for the program's instance).
#pragma once

#include <cstddef>

#include "platform/wintypes.h"

namespace platform {

// Resource types, numbered as the platform numbers them.
enum class ResourceType : WORD {
  Icon = 3,        // one icon image: an info header followed by colour and mask rows,
                   // laid out as in an icon file's image
  Dialog = 5,      // a dialog template in the platform's binary layout: the template
                   // header (style, extended style, item count, x, y, cx, cy), menu,
                   // class and caption as 16-bit strings or ordinals, the font size and
                   // face when the style has DS_SETFONT, then each item aligned to 4 bytes
  String = 6,      // one string, numbered by its own string number: the ANSI text, no
                   // terminating NUL (the system groups strings in blocks of 16 in its
                   // files; nothing here needs that)
  GroupIcon = 14,  // an icon directory: reserved word, type 1, count, then 14-byte rows
                   // (width, height, colours, reserved, planes, bits, bytes, image id)
};

struct ResourceItem {
  ResourceType type;
  WORD id;
  const void* data;
  std::size_t size;  // bytes at `data`
  WORD language;     // 1033: English (United States)
};

struct ResourceTable {
  const ResourceItem* items;
  std::size_t count;
};

// The program's own table, defined by the program.
const ResourceTable& ProgramResources();

// The instance handle of the program's own module: GetModuleHandleA(nullptr).
HINSTANCE ProgramInstance();

// Registers (or, with null, removes) the resource table of a module. The
// table must outlive the registration.
void SetModuleResources(HINSTANCE module, const ResourceTable* table);

// Finds resource `id` of `type` in the module's table. Returns null when the
// module has no table or the table no such resource; otherwise the bytes, with
// their count in *size (when size is not null).
const void* FindResourceData(HINSTANCE module, ResourceType type, WORD id, std::size_t* size);

}  // namespace platform
