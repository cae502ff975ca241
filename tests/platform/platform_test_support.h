// A recording window class and a dialog-template writer for the window
// manager's scenarios on the test desktop.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "platform/testing/headless_desktop.h"
#include "platform/win32.h"

namespace platform_test {

struct Seen {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
};

// Every message that reaches a window of the recording class, in order.
// A handler for a message replaces the default handling of it.
struct Recorder {
  std::vector<Seen> seen;
  std::map<UINT, std::function<LRESULT(HWND, WPARAM, LPARAM)>> handlers;

  std::vector<UINT> Messages(HWND window = nullptr) const {
    std::vector<UINT> out;
    for (const Seen& s : seen)
      if (!window || s.window == window) out.push_back(s.message);
    return out;
  }
  int Count(UINT message, HWND window = nullptr) const {
    int n = 0;
    for (const Seen& s : seen) n += s.message == message && (!window || s.window == window);
    return n;
  }
};

Recorder& Recording();
LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

constexpr const char* kRecordingClass = "RecordingClass";

// Registers the recording class (once per desktop) and clears the record.
void RegisterRecordingClass();

HWND CreateTopLevel(const char* title = "Top", int width = 320, int height = 200,
                    DWORD style = WS_POPUP | WS_VISIBLE, DWORD exStyle = 0);

// Runs the thread's loop until the quit request; returns its code.
int RunLoop();

// Writes a dialog template in the platform's plain binary layout.
class DialogTemplateWriter {
 public:
  DialogTemplateWriter(DWORD style, short x, short y, short cx, short cy, const char* caption,
                       WORD pointSize = 8, const char* font = "MS Sans Serif");
  DialogTemplateWriter& Button(int id, const char* text, DWORD style, short x, short y, short cx,
                               short cy);
  const std::vector<BYTE>& Bytes() const { return bytes_; }

 private:
  void Word(WORD w);
  void Dword(DWORD d);
  void Text(const char* text);
  void Align();
  std::vector<BYTE> bytes_;
  std::size_t countAt_;
};

}  // namespace platform_test
