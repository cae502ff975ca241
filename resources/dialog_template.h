// Dialog templates in the platform's binary layout, made at compile time:
// the header (style, extended style, item count, x, y, cx, cy), menu, class
// and caption as 16-bit strings or ordinals, the font size and face when the
// style has DS_SETFONT, then each item, aligned to 4 bytes from the start of
// the template: style, extended style, x, y, cx, cy, id, class, text and the
// size of its creation data. Numbers are little-endian; text is 16-bit.
#pragma once

#include <array>
#include <cstddef>

#include "platform/wintypes.h"

namespace resources {

// Writes little-endian words into `out`, or only counts them when `out` is
// null, so that one description gives both the size and the bytes.
class TemplateWriter {
 public:
  constexpr explicit TemplateWriter(BYTE* out) : out_(out) {}

  constexpr void Word(WORD value) {
    Byte(static_cast<BYTE>(value & 0xFF));
    Byte(static_cast<BYTE>(value >> 8));
  }
  constexpr void Dword(DWORD value) {
    Word(static_cast<WORD>(value & 0xFFFF));
    Word(static_cast<WORD>(value >> 16));
  }
  constexpr void Short(short value) { Word(static_cast<WORD>(value)); }
  // ASCII text widened to 16 bits, with its terminating 0.
  constexpr void Text(const char* text) {
    for (; *text; ++text) Word(static_cast<WORD>(static_cast<unsigned char>(*text)));
    Word(0);
  }
  // A predefined class or resource named by number.
  constexpr void Ordinal(WORD value) {
    Word(0xFFFF);
    Word(value);
  }
  constexpr void AlignDword() {
    while (size_ % 4 != 0) Byte(0);
  }
  constexpr std::size_t size() const { return size_; }

 private:
  constexpr void Byte(BYTE value) {
    if (out_) out_[size_] = value;
    ++size_;
  }

  BYTE* out_;
  std::size_t size_ = 0;
};

struct DialogItemDesc {
  DWORD style;
  short x, y, cx, cy;
  WORD id;
  WORD classAtom;  // 0x80 button, 0x81 edit, 0x82 static, ...
  const char* text;
};

struct DialogDesc {
  DWORD style;
  short x, y, cx, cy;
  const char* caption;
  WORD pointSize;
  const char* fontName;
  const DialogItemDesc* items;
  WORD itemCount;
};

constexpr void WriteDialogTemplate(const DialogDesc& dialog, TemplateWriter& w) {
  w.Dword(dialog.style);
  w.Dword(0);  // no extended style
  w.Word(dialog.itemCount);
  w.Short(dialog.x);
  w.Short(dialog.y);
  w.Short(dialog.cx);
  w.Short(dialog.cy);
  w.Word(0);  // no menu
  w.Word(0);  // the system's dialog class
  w.Text(dialog.caption);
  if (dialog.fontName) {  // the style then carries DS_SETFONT
    w.Word(dialog.pointSize);
    w.Text(dialog.fontName);
  }
  for (WORD i = 0; i < dialog.itemCount; ++i) {
    const DialogItemDesc& item = dialog.items[i];
    w.AlignDword();
    w.Dword(item.style);
    w.Dword(0);  // no extended style
    w.Short(item.x);
    w.Short(item.y);
    w.Short(item.cx);
    w.Short(item.cy);
    w.Word(item.id);
    w.Ordinal(item.classAtom);
    w.Text(item.text);
    w.Word(0);  // no creation data
  }
}

constexpr std::size_t DialogTemplateSize(const DialogDesc& dialog) {
  TemplateWriter counter(nullptr);
  WriteDialogTemplate(dialog, counter);
  return counter.size();
}

template <std::size_t Size>
constexpr std::array<BYTE, Size> MakeDialogTemplate(const DialogDesc& dialog) {
  std::array<BYTE, Size> bytes{};
  TemplateWriter writer(bytes.data());
  WriteDialogTemplate(dialog, writer);
  return bytes;
}

}  // namespace resources
