// The dialog-template reader on any bytes, in a buffer exactly as long as the
// size it is given: every read must stay inside, and reading must not depend
// on anything but those bytes.
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_check.h"
#include "platform/core/dialog_template.h"

namespace {

bool SameTemplate(const platform::DialogTemplate& a, const platform::DialogTemplate& b) {
  if (a.style != b.style || a.exStyle != b.exStyle || a.x != b.x || a.y != b.y || a.cx != b.cx ||
      a.cy != b.cy || a.title != b.title || a.pointSize != b.pointSize ||
      a.fontName != b.fontName || a.items.size() != b.items.size())
    return false;
  for (std::size_t i = 0; i < a.items.size(); ++i) {
    const platform::DialogItemTemplate& p = a.items[i];
    const platform::DialogItemTemplate& q = b.items[i];
    if (p.style != q.style || p.exStyle != q.exStyle || p.x != q.x || p.y != q.y || p.cx != q.cx ||
        p.cy != q.cy || p.id != q.id || p.classAtom != q.classAtom || p.className != q.className ||
        p.text != q.text)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly `size` bytes, so that the sanitizer sees a read past
  // the end (the fuzzer's own buffer may be larger).
  const std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[size]);
  if (size > 0) std::memcpy(bytes.get(), data, size);
  platform::DialogTemplate first, second;
  const bool read = platform::ParseDialogTemplate(bytes.get(), size, &first);
  Require(std::memcmp(bytes.get(), data, size) == 0, "the template is never written");
  if (!read) return 0;
  Require(first.items.size() <= size, "every item takes at least one byte");
  Require(platform::ParseDialogTemplate(bytes.get(), size, &second) && SameTemplate(first, second),
          "reading again gives the same template");
  return 0;
}
