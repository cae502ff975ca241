/*
 * Keeps one process-wide Recorder that the recording window procedure appends every message to and
 * consults for per-message handlers. RegisterRecordingClass empties that record and registers the
 * class, CreateTopLevel makes windows of it, and RunLoop pumps them until a quit.
 * DialogTemplateWriter builds a little-endian byte image: the constructor writes the header and
 * remembers where the item count sits, and each Button aligns, appends one item and bumps that
 * count in place.
 */
#include "platform_test_support.h"

namespace platform_test {

Recorder& Recording() {
  static Recorder recorder;
  return recorder;
}

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The message is recorded before any handler runs, so a handler already finds its own message at
  // the end of seen.
  Recording().seen.push_back(Seen{window, message, wParam, lParam, GetTickCount()});
  const auto it = Recording().handlers.find(message);
  if (it != Recording().handlers.end()) return it->second(window, wParam, lParam);
  return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterRecordingClass() {
  // Replacing the whole Recorder drops handlers installed by an earlier scenario as well as the
  // messages it saw.
  Recording() = Recorder{};
  WNDCLASSA wc{};
  wc.lpfnWndProc = RecordingProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = kRecordingClass;
  RegisterClassA(&wc);
}

HWND CreateTopLevel(const char* title, int width, int height, DWORD style, DWORD exStyle) {
  return CreateWindowExA(exStyle, kRecordingClass, title, style, 0, 0, width, height, nullptr,
                         nullptr, GetModuleHandleA(nullptr), nullptr);
}

int RunLoop() {
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  // Once GetMessageA returns zero for the quit message, its wParam holds the code passed with that
  // quit.
  return static_cast<int>(msg.wParam);
}

DialogTemplateWriter::DialogTemplateWriter(DWORD style, short x, short y, short cx, short cy,
                                           const char* caption, WORD pointSize, const char* font) {
  Dword(style);
  // Extended style, always zero here; the item count follows at byte offset 8.
  Dword(0);
  // Button reads and rewrites the count at this offset, so it must be taken before the count word
  // is written.
  countAt_ = bytes_.size();
  Word(0);
  Word(static_cast<WORD>(x));
  Word(static_cast<WORD>(y));
  Word(static_cast<WORD>(cx));
  Word(static_cast<WORD>(cy));
  Word(0);  // no menu
  Word(0);  // the system's dialog class
  Text(caption);
  // The point size and face name are part of the header only when the style carries DS_SETFONT.
  if (style & DS_SETFONT) {
    Word(pointSize);
    Text(font);
  }
}

DialogTemplateWriter& DialogTemplateWriter::Button(int id, const char* text, DWORD style, short x,
                                                   short y, short cx, short cy) {
  // Each item starts on a four-byte boundary: a header of 22 fixed bytes plus the caption "A" (4
  // bytes) ends at 26 and is padded to 28.
  Align();
  Dword(style);
  Dword(0);
  Word(static_cast<WORD>(x));
  Word(static_cast<WORD>(y));
  Word(static_cast<WORD>(cx));
  Word(static_cast<WORD>(cy));
  Word(static_cast<WORD>(id));
  // 0xFFFF marks the class as a number rather than a name; the next word is that number.
  Word(0xFFFF);
  Word(0x0080);  // button
  Text(text);
  Word(0);  // no creation data
  // The count is read low byte first and written back plus one: 255 becomes 256, stored as 0x00
  // then 0x01.
  const WORD count = static_cast<WORD>(bytes_[countAt_] | (bytes_[countAt_ + 1] << 8));
  bytes_[countAt_] = static_cast<BYTE>((count + 1) & 0xFF);
  bytes_[countAt_ + 1] = static_cast<BYTE>((count + 1) >> 8);
  return *this;
}

void DialogTemplateWriter::Word(WORD w) {
  bytes_.push_back(static_cast<BYTE>(w & 0xFF));
  bytes_.push_back(static_cast<BYTE>(w >> 8));
}
void DialogTemplateWriter::Dword(DWORD d) {
  Word(static_cast<WORD>(d & 0xFFFF));
  Word(static_cast<WORD>(d >> 16));
}
void DialogTemplateWriter::Text(const char* text) {
  // Each byte goes through unsigned char, so 0xE9 becomes the unit 0x00E9 rather than a
  // sign-extended value; a zero unit ends the text.
  for (const char* p = text; *p; ++p) Word(static_cast<unsigned char>(*p));
  Word(0);
}
void DialogTemplateWriter::Align() {
  while (bytes_.size() % 4) bytes_.push_back(0);
}

}  // namespace platform_test
