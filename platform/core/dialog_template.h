// Reading dialog templates in the platform's binary layout (the plain form
// and the extended one that starts with version 1 and signature 0xFFFF).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace platform {

struct DialogItemTemplate {
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  int id = 0;
  WORD classAtom = 0;     // 0x80 button, 0x81 edit, 0x82 static, ...; 0 when named
  std::string className;  // when named
  std::string text;       // empty when the title is an ordinal (an icon's resource number)
};

struct DialogTemplate {
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  std::string title;
  WORD pointSize = 0;
  std::string fontName;
  std::vector<DialogItemTemplate> items;
};

// False when the bytes are not a whole template (every read is bounded by
// `size`); `out` is then unspecified.
bool ParseDialogTemplate(const void* data, std::size_t size, DialogTemplate* out);

}  // namespace platform
