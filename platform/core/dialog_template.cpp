/*
 * Decodes a dialog template from raw little-endian bytes into a DialogTemplate and its items,
 * accepting the plain layout and the extended one. A private Reader walks the bytes with a cursor,
 * and each of its reads fails instead of stepping past `size`. ParseDialogTemplate looks at the
 * first two words to choose the layout, then reads the header, the optional font block, and each
 * item in turn. It drops fields it does not keep, such as help ids, menu, class and font weight.
 */
#include "platform/core/dialog_template.h"

#include <cstdint>

namespace platform {
namespace {

// Little-endian reader that refuses to step past the end.
class Reader {
 public:
  Reader(const void* data, std::size_t size)
      : bytes_(static_cast<const std::uint8_t*>(data)), size_(size) {}

  bool Word(WORD* out) {
    // Has runs before the cursor moves, so a failed read leaves the cursor where it was.
    if (!Has(2)) return false;
    *out = static_cast<WORD>(bytes_[at_] | (bytes_[at_ + 1] << 8));
    at_ += 2;
    return true;
  }
  bool Short(short* out) {
    WORD w;
    if (!Word(&w)) return false;
    *out = static_cast<short>(w);
    return true;
  }
  bool Dword(DWORD* out) {
    WORD low, high;
    if (!Word(&low) || !Word(&high)) return false;
    *out = MAKELONG(low, high);
    return true;
  }
  bool Byte(BYTE* out) {
    if (!Has(1)) return false;
    *out = bytes_[at_++];
    return true;
  }
  // A NUL-terminated 16-bit string, narrowed to single bytes (characters
  // beyond one byte become '?').
  bool String(std::string* out) {
    out->clear();
    for (;;) {
      WORD c;
      if (!Word(&c)) return false;
      if (c == 0) return true;
      // Narrowing keeps one-byte codes as they are: 0x00E9 becomes the byte 0xE9, while 0x4E2D
      // becomes '?'.
      out->push_back(c < 0x100 ? static_cast<char>(c) : '?');
    }
  }
  // A string, or 0xFFFF followed by an ordinal, or 0 for none.
  bool StringOrOrdinal(std::string* text, WORD* ordinal) {
    *ordinal = 0;
    text->clear();
    WORD first;
    if (!Word(&first)) return false;
    if (first == 0) return true;
    if (first == 0xFFFF) return Word(ordinal);
    // The cursor steps back so the first word is read again as the string's first character.
    at_ -= 2;
    return String(text);
  }
  bool AlignDword() {
    // The offset is rounded up from the start of `data`, for example from 10 to 12; rounding past
    // the end fails.
    const std::size_t aligned = (at_ + 3) & ~std::size_t{3};
    if (aligned > size_) return false;
    at_ = aligned;
    return true;
  }
  bool Skip(std::size_t count) {
    if (!Has(count)) return false;
    at_ += count;
    return true;
  }

 private:
  // Checking `count <= size_` first keeps `size_ - count` from wrapping. With size 5, cursor 4 and
  // count 2: 4 <= 3 is false, so the read is refused.
  bool Has(std::size_t count) const { return count <= size_ && at_ <= size_ - count; }

  const std::uint8_t* bytes_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

bool ParseDialogTemplate(const void* data, std::size_t size, DialogTemplate* out) {
  if (!data || !out) return false;
  Reader r(data, size);
  *out = DialogTemplate{};
  WORD version = 0, signature = 0;
  {
    // A separate reader looks at the first two words without moving `r`.
    Reader peek(data, size);
    if (!peek.Word(&version) || !peek.Word(&signature)) return false;
  }
  const bool extended = version == 1 && signature == 0xFFFF;
  WORD count = 0;
  if (extended) {
    DWORD helpId;
    // In the extended layout, the first four bytes (version and signature) are skipped, and
    // exStyle comes before style, the reverse of the plain layout.
    if (!r.Skip(4) || !r.Dword(&helpId) || !r.Dword(&out->exStyle) || !r.Dword(&out->style))
      return false;
  } else {
    if (!r.Dword(&out->style) || !r.Dword(&out->exStyle)) return false;
  }
  if (!r.Word(&count) || !r.Short(&out->x) || !r.Short(&out->y) || !r.Short(&out->cx) ||
      !r.Short(&out->cy))
    return false;
  std::string menu, className;
  WORD menuOrdinal, classOrdinal;
  if (!r.StringOrOrdinal(&menu, &menuOrdinal) || !r.StringOrOrdinal(&className, &classOrdinal) ||
      !r.String(&out->title))
    return false;
  if (out->style & DS_SETFONT) {
    if (!r.Word(&out->pointSize)) return false;
    if (extended) {
      WORD weight;
      BYTE italic, charset;
      // Weight, italic and charset exist only in the extended layout. They are read to move past
      // them and then dropped.
      if (!r.Word(&weight) || !r.Byte(&italic) || !r.Byte(&charset)) return false;
    }
    if (!r.String(&out->fontName)) return false;
  }
  for (WORD i = 0; i < count; ++i) {
    DialogItemTemplate item;
    // Each item begins on a 4-byte boundary, counted from the start of the data.
    if (!r.AlignDword()) return false;
    if (extended) {
      DWORD helpId, id;
      if (!r.Dword(&helpId) || !r.Dword(&item.exStyle) || !r.Dword(&item.style)) return false;
      if (!r.Short(&item.x) || !r.Short(&item.y) || !r.Short(&item.cx) || !r.Short(&item.cy) ||
          !r.Dword(&id))
        return false;
      item.id = static_cast<int>(id);
    } else {
      WORD id;
      if (!r.Dword(&item.style) || !r.Dword(&item.exStyle)) return false;
      if (!r.Short(&item.x) || !r.Short(&item.y) || !r.Short(&item.cx) || !r.Short(&item.cy) ||
          !r.Word(&id))
        return false;
      // Going through short sign-extends the id, so 0xFFFF becomes -1 rather than 65535.
      item.id = static_cast<short>(id);  // ids are signed 16 bits here (-1 for static text)
    }
    WORD titleOrdinal, extra;
    if (!r.StringOrOrdinal(&item.className, &item.classAtom) ||
        !r.StringOrOrdinal(&item.text, &titleOrdinal) || !r.Word(&extra) || !r.Skip(extra))
      return false;
    out->items.push_back(std::move(item));
  }
  return true;
}

}  // namespace platform
