// A small program of the harness's own, written against the platform's API
// like the saver, and started with the process main that installs the X11
// backend. It exercises what the saver relies on without its effect:
//   /s            full screen; any key closes it
//   /p <hwnd>     preview inside window <hwnd>; ends when that window goes
//   /c[:<hwnd>]   a dialog with OK (default) and Cancel: exit 1 or 0
//   /m [<hwnd>]   a message box with OK and Cancel: exit IDOK or IDCANCEL
// Full screen and preview paint a test pattern every 16 ms tick.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/present.h"
#include "platform/resources.h"
#include "platform/win32.h"

namespace {

HWND g_window = nullptr;
int g_frame = 0;

// A frame a person recognises on a screenshot: bands of colour that move one
// step per frame, and a white border.
void PaintFrame(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  int width = client.right, height = client.bottom;
  if (width <= 0 || height <= 0) return;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint32_t colour;
      if (x < 2 || y < 2 || x >= width - 2 || y >= height - 2) {
        colour = 0xFFFFFF;
      } else {
        int band = ((x + g_frame) / 32) % 3;
        colour = band == 0 ? 0x2060E0 : (band == 1 ? 0xF08020 : 0x101010);
      }
      pixels[static_cast<std::size_t>(y) * width + x] = colour;
    }
  }
  platform::PresentWindowFrame(window, pixels.data(), width, height, width * 4);
  ++g_frame;
}

LRESULT CALLBACK SaverLikeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      SetTimer(window, 1, 16, nullptr);
      return 0;
    case WM_TIMER:
      PaintFrame(window);
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (GetParent(window) == nullptr) PostMessageA(window, WM_CLOSE, 0, 0);
      return 0;
    case WM_SETCURSOR:
      SetCursor(nullptr);
      return 1;
    case WM_DESTROY:
      KillTimer(window, 1);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

HWND ParseHandle(const char* text) {
  std::uintptr_t value = 0;
  while (text != nullptr && *text >= '0' && *text <= '9')
    value = value * 10 + static_cast<unsigned>(*text++ - '0');
  return reinterpret_cast<HWND>(value);
}

int RunWindow(HWND parent) {
  WNDCLASSA windowClass{};
  windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_OWNDC;
  windowClass.lpfnWndProc = SaverLikeProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  windowClass.lpszClassName = "WindowsScreenSaverClass";
  if (!RegisterClassA(&windowClass)) return 3;
  if (parent != nullptr) {
    RECT host{};
    if (!IsWindow(parent) || !GetClientRect(parent, &host)) return 4;
    g_window = CreateWindowExA(0, "WindowsScreenSaverClass", "Preview",
                               WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, host.right,
                               host.bottom, parent, nullptr, windowClass.hInstance, nullptr);
  } else {
    HWND running = FindWindowA("WindowsScreenSaverClass", "Screen Saver");
    if (running != nullptr) {
      SetForegroundWindow(running);
      return 0;
    }
    RECT screen{};
    HDC dc = GetDC(nullptr);
    GetClipBox(dc, &screen);
    ReleaseDC(nullptr, dc);
    g_window =
        CreateWindowExA(WS_EX_TOPMOST, "WindowsScreenSaverClass", "Screen Saver",
                        WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, screen.left,
                        screen.top, screen.right - screen.left, screen.bottom - screen.top, nullptr,
                        nullptr, windowClass.hInstance, nullptr);
    if (g_window != nullptr) SetForegroundWindow(g_window);
  }
  if (g_window == nullptr) return 5;
  MSG msg{};
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return static_cast<int>(msg.wParam);
}

INT_PTR CALLBACK ConfigProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return 1;
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 0);
    return 1;
  }
  return 0;
}

// Dialog 101 in the platform's binary template layout: a 186 x 95 unit
// dialog with a default OK button and a Cancel button.
class TemplateWriter {
 public:
  void Word(WORD w) {
    bytes.push_back(static_cast<std::uint8_t>(w));
    bytes.push_back(static_cast<std::uint8_t>(w >> 8));
  }
  void Dword(DWORD d) {
    Word(static_cast<WORD>(d));
    Word(static_cast<WORD>(d >> 16));
  }
  void Text(const char* text) {
    for (; *text; ++text) Word(static_cast<unsigned char>(*text));
    Word(0);
  }
  void Align() {
    while (bytes.size() % 4) bytes.push_back(0);
  }
  void Button(int id, const char* text, DWORD kind, short x, short y) {
    Align();
    Dword(WS_CHILD | WS_VISIBLE | WS_TABSTOP | kind);
    Dword(0);
    for (short v : {x, y, short{50}, short{14}}) Word(static_cast<WORD>(v));
    Word(static_cast<WORD>(id));
    Word(0xFFFF);
    Word(0x0080);  // button
    Text(text);
    Word(0);
  }
  std::vector<std::uint8_t> bytes;
};

const std::vector<std::uint8_t>& ConfigTemplate() {
  static const std::vector<std::uint8_t> bytes = [] {
    TemplateWriter t;
    t.Dword(DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    t.Dword(0);
    t.Word(2);
    for (short v : {short{0}, short{0}, short{186}, short{95}}) t.Word(static_cast<WORD>(v));
    t.Word(0);  // no menu
    t.Word(0);  // no class of its own
    t.Text("Kaleth");
    t.Word(8);
    t.Text("MS Sans Serif");
    t.Button(IDOK, "OK", BS_DEFPUSHBUTTON, 129, 7);
    t.Button(IDCANCEL, "Cancel", BS_PUSHBUTTON, 129, 24);
    return t.bytes;
  }();
  return bytes;
}

// Icon group 100 with one 16 x 16 image of 16 colours: an orange disc on
// blue, transparent in the corners.
const std::vector<std::uint8_t>& IconImageBytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    TemplateWriter t;
    for (DWORD v : {40u, 16u, 32u}) t.Dword(v);
    t.Word(1);
    t.Word(4);
    for (int i = 0; i < 6; ++i) t.Dword(0);
    for (DWORD rgb : {0x2060E0u, 0xF08020u}) t.Dword(rgb);
    for (int i = 2; i < 16; ++i) t.Dword(0);
    auto inside = [](int x, int y, int r) {
      return (2 * x - 15) * (2 * x - 15) + (2 * y - 15) * (2 * y - 15) <= r * r;
    };
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; x += 2) {
        int hi = inside(x, y, 18) ? 1 : 0, lo = inside(x + 1, y, 18) ? 1 : 0;
        t.bytes.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
      }
    }
    for (int y = 0; y < 16; ++y) {
      std::uint16_t mask = 0;
      for (int x = 0; x < 16; ++x)
        mask |= inside(x, y, 30) ? 0 : static_cast<std::uint16_t>(0x8000 >> x);
      t.bytes.push_back(static_cast<std::uint8_t>(mask >> 8));
      t.bytes.push_back(static_cast<std::uint8_t>(mask));
      t.Word(0);
    }
    return t.bytes;
  }();
  return bytes;
}

const std::vector<std::uint8_t>& IconGroupBytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    TemplateWriter t;
    t.Word(0);
    t.Word(1);
    t.Word(1);
    t.bytes.insert(t.bytes.end(), {16, 16, 16, 0});
    t.Word(1);
    t.Word(4);
    t.Dword(static_cast<DWORD>(IconImageBytes().size()));
    t.Word(1);
    return t.bytes;
  }();
  return bytes;
}

}  // namespace

namespace platform {

const ResourceTable& ProgramResources() {
  static const ResourceItem items[] = {
      {ResourceType::Dialog, 101, ConfigTemplate().data(), ConfigTemplate().size(), 1033},
      {ResourceType::GroupIcon, 100, IconGroupBytes().data(), IconGroupBytes().size(), 1033},
      {ResourceType::Icon, 1, IconImageBytes().data(), IconImageBytes().size(), 1033},
  };
  static const ResourceTable table{items, 3};
  return table;
}

}  // namespace platform

int SaverEntry(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  // Past the program name to the mode letter.
  const char* p = commandLine;
  if (*p == '"') {
    p = std::strchr(p + 1, '"');
    p = p ? p + 1 : commandLine + std::strlen(commandLine);
  } else {
    while (*p && *p != ' ') ++p;
  }
  while (*p == ' ' || *p == '/' || *p == '-') ++p;
  char mode = *p ? *p++ : 'c';
  while (*p == ' ' || *p == ':') ++p;
  HWND handle = ParseHandle(p);
  switch (mode) {
    case 's':
      return RunWindow(nullptr);
    case 'p':
      return handle != nullptr && IsWindow(handle) ? RunWindow(handle) : -1;
    case 'c':
      return static_cast<int>(
          DialogBoxParamA(instance, MAKEINTRESOURCEA(101), handle, ConfigProc, 0));
    case 'm':
      return MessageBoxA(handle, "The display could not be set up.\nTry again with fewer colours.",
                         "Kaleth", MB_OKCANCEL | MB_ICONQUESTION);
    default:
      return -1;
  }
}
