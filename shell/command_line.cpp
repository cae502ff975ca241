#include "shell/command_line.h"

HWND ParseWindowHandle(LPCSTR text) {
  // Handles are 32 bits on the command line; larger numbers wrap.
  DWORD value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + static_cast<DWORD>(*text - '0');
  return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(value));
}

LPCSTR SkipBlanks(LPCSTR text) {
  while (*text == ' ') ++text;
  return text;
}

HWND UsableOwnerOrForeground(HWND candidate) {
  if (candidate && IsWindow(candidate)) return candidate;
  return GetForegroundWindow();
}
