// Dialogs and message boxes: real top-level windows with push buttons,
// text and the message box's icon, drawn with Xft in a sans-serif face. The
// window manager above owns what the keys and buttons mean; this file draws
// and tells which control the pointer is on.
#include "platform/x11/x11_display.h"

#include <X11/Xatom.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/x11/signals.h"

namespace platform::x11 {
namespace {

// Colours of the light desktop theme people know from dialogs.
constexpr std::uint32_t kFaceColour = 0xF0F0F0;
constexpr std::uint32_t kTextColour = 0x000000;
constexpr std::uint32_t kButtonFace = 0xE1E1E1;
constexpr std::uint32_t kButtonBorder = 0xADADAD;
constexpr std::uint32_t kHoverFace = 0xE5F1FB;
constexpr std::uint32_t kAccent = 0x0078D7;  // hover and default-button border
constexpr std::uint32_t kPressedFace = 0xCCE4F7;
constexpr std::uint32_t kPressedBorder = 0x005499;

// The dialog face: the platform's dialogs use an 8-point sans-serif face,
// which is 11 pixels at the usual 96 dots per inch.
constexpr double kFacePixels = 11.0;

// Base units when no font could be loaded at all: those of the platform's
// own 8-point dialog font.
constexpr SIZE kFallbackBaseUnits{6, 13};

// Button captions mark their keyboard mnemonic with '&'; "&&" is a literal one.
std::string WithoutMnemonic(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 < text.size()) out += text[++i];
      continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace

void X11Display::LoadDialogFont() {
  if (fontLoaded_ || !Usable()) return;
  fontLoaded_ = true;
  font_ = XftFontOpen(display_, screen_, XFT_FAMILY, XftTypeString, "sans-serif", XFT_PIXEL_SIZE,
                      XftTypeDouble, kFacePixels, nullptr);
  if (font_ != nullptr) {
    fontAscent_ = font_->ascent;
    fontHeight_ = font_->ascent + font_->descent;
    return;
  }
  // No scalable fonts (an empty fontconfig setup): the server's own bitmap
  // fonts still give readable captions. "fixed" is built into every server.
  for (const char* name : {"-*-helvetica-medium-r-normal--12-*-*-*-*-*-iso8859-1", "fixed"}) {
    coreFont_ = XLoadQueryFont(display_, name);
    if (coreFont_ != nullptr) break;
  }
  if (coreFont_ != nullptr) {
    fontAscent_ = coreFont_->ascent;
    fontHeight_ = coreFont_->ascent + coreFont_->descent;
    ReportDiagnostic(Diagnostic::X11NoSansSerifFont, ProgramName());
  } else {
    ReportDiagnostic(Diagnostic::X11NoFont, ProgramName());
  }
}

int X11Display::TextWidth(const std::string& text) {
  if (font_ != nullptr) {
    XGlyphInfo extents{};
    XftTextExtents8(display_, font_, reinterpret_cast<const FcChar8*>(text.data()),
                    static_cast<int>(text.size()), &extents);
    return extents.xOff;
  }
  if (coreFont_ != nullptr)
    return XTextWidth(coreFont_, text.data(), static_cast<int>(text.size()));
  return static_cast<int>(text.size()) * kFallbackBaseUnits.cx;
}

SIZE X11Display::DialogBaseUnits() {
  if (!EnsureOpen()) return kFallbackBaseUnits;
  LoadDialogFont();
  if (font_ == nullptr && coreFont_ == nullptr) return kFallbackBaseUnits;
  // The platform's rule: the average width of the 52 Latin letters,
  // rounded, and the height of a line of the font.
  int width = TextWidth("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  return SIZE{(width / 26 + 1) / 2, fontHeight_};
}

void X11Display::FillRect(Drawable target, int x, int y, int w, int h, std::uint32_t rgb) {
  if (w <= 0 || h <= 0) return;
  XSetForeground(display_, gc_, PixelOf(rgb));
  XFillRectangle(display_, target, gc_, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
}

void X11Display::FrameRect(Drawable target, int x, int y, int w, int h, std::uint32_t rgb,
                           int thickness) {
  for (int i = 0; i < thickness && w - 2 * i > 0 && h - 2 * i > 0; ++i) {
    FillRect(target, x + i, y + i, w - 2 * i, 1, rgb);
    FillRect(target, x + i, y + h - 1 - i, w - 2 * i, 1, rgb);
    FillRect(target, x + i, y + i, 1, h - 2 * i, rgb);
    FillRect(target, x + w - 1 - i, y + i, 1, h - 2 * i, rgb);
  }
}

void X11Display::DrawString(DialogState& state, int x, int baseline, const std::string& text,
                            std::uint32_t rgb) {
  if (text.empty()) return;
  if (font_ != nullptr && state.draw != nullptr) {
    XRenderColor colour{static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 257),
                        static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 257),
                        static_cast<unsigned short>((rgb & 0xFF) * 257), 0xFFFF};
    XftColor xftColour{};
    if (XftColorAllocValue(display_, visual_, colormap_, &colour, &xftColour)) {
      XftDrawString8(state.draw, &xftColour, font_, x, baseline,
                     reinterpret_cast<const FcChar8*>(text.data()), static_cast<int>(text.size()));
      XftColorFree(display_, visual_, colormap_, &xftColour);
    }
    return;
  }
  if (coreFont_ != nullptr) {
    XSetFont(display_, gc_, coreFont_->fid);
    XSetForeground(display_, gc_, PixelOf(rgb));
    XDrawString(display_, state.buffer, gc_, x, baseline, text.data(),
                static_cast<int>(text.size()));
  }
}

void X11Display::DrawButton(DialogState& state, const DialogControl& control) {
  const RECT& r = control.rect;
  int x = r.left, y = r.top, w = r.right - r.left, h = r.bottom - r.top;
  bool pressed = state.pressedId == control.id && state.hoverId == control.id;
  bool hover = state.hoverId == control.id && (state.pressedId == 0 || pressed);
  // The default button, or the button holding the focus, wears the accent
  // border: Enter presses that one.
  bool emphasised =
      state.focusedId == control.id ||
      (control.kind == DialogControl::Kind::DefaultPushButton &&
       (state.focusedId == 0 || !std::any_of(state.desc.controls.begin(), state.desc.controls.end(),
                                             [&](const DialogControl& c) {
                                               return c.id == state.focusedId &&
                                                      c.kind != DialogControl::Kind::Text &&
                                                      c.kind != DialogControl::Kind::Icon;
                                             })));
  std::uint32_t face = pressed ? kPressedFace : (hover ? kHoverFace : kButtonFace);
  std::uint32_t border =
      pressed ? kPressedBorder : ((hover || emphasised) ? kAccent : kButtonBorder);
  FillRect(state.buffer, x, y, w, h, face);
  FrameRect(state.buffer, x, y, w, h, border, emphasised ? 2 : 1);

  std::string caption = WithoutMnemonic(control.text);
  int textX = x + (w - TextWidth(caption)) / 2 + (pressed ? 1 : 0);
  int textY = y + (h - fontHeight_) / 2 + fontAscent_ + (pressed ? 1 : 0);
  DrawString(state, textX, textY, caption, kTextColour);

  if (state.focusedId == control.id && w > 8 && h > 8) {
    // The focus cue: a dotted rectangle just inside the border.
    XGCValues values{};
    values.line_style = LineOnOffDash;
    values.dashes = 1;
    values.line_width = 0;
    XChangeGC(display_, gc_, GCLineStyle | GCDashList | GCLineWidth, &values);
    XSetForeground(display_, gc_, PixelOf(kTextColour));
    XDrawRectangle(display_, state.buffer, gc_, x + 3, y + 3, static_cast<unsigned>(w - 7),
                   static_cast<unsigned>(h - 7));
    values.line_style = LineSolid;
    XChangeGC(display_, gc_, GCLineStyle, &values);
  }
}

// Static text, wrapped at blanks to the control's width; a line break in
// the text starts a new line.
void X11Display::DrawTextBlock(DialogState& state, const DialogControl& control) {
  const RECT& r = control.rect;
  int width = std::max(1, static_cast<int>(r.right - r.left));
  int lineHeight = std::max(1, fontHeight_);
  int baseline = r.top + fontAscent_;
  auto emit = [&](const std::string& line) {
    if (baseline - fontAscent_ < r.bottom) DrawString(state, r.left, baseline, line, kTextColour);
    baseline += lineHeight;
  };
  std::size_t start = 0;
  const std::string& text = control.text;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    std::string paragraph =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!paragraph.empty() && paragraph.back() == '\r') paragraph.pop_back();
    std::string line;
    std::size_t i = 0;
    while (i < paragraph.size()) {
      std::size_t wordEnd = paragraph.find(' ', i);
      if (wordEnd == std::string::npos) wordEnd = paragraph.size();
      std::string word = paragraph.substr(i, wordEnd - i);
      std::string candidate = line.empty() ? word : line + " " + word;
      if (TextWidth(candidate) <= width || line.empty()) {
        // A single word wider than the control is broken where it overflows.
        while (line.empty() && TextWidth(candidate) > width && candidate.size() > 1) {
          std::size_t fit = candidate.size() - 1;
          while (fit > 1 && TextWidth(candidate.substr(0, fit)) > width) --fit;
          emit(candidate.substr(0, fit));
          candidate = candidate.substr(fit);
        }
        line = candidate;
      } else {
        emit(line);
        line = word;
      }
      i = wordEnd + 1;
    }
    emit(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

// The message box's icon kind, drawn with shapes alone so it shows even
// when no font exists: a blue disc with "i" or "?", a yellow triangle with
// "!", a red disc with a white cross.
void X11Display::DrawIcon(DialogState& state, const DialogControl& control) {
  using IconKind = DialogWindowDesc::IconKind;
  IconKind kind = state.desc.icon;
  if (kind == IconKind{}) return;  // no icon (Xlib's None macro hides the enumerator's name)
  const RECT& r = control.rect;
  int size = std::min(r.right - r.left, r.bottom - r.top);
  if (size < 8) return;
  int x = r.left, y = r.top;
  auto scaled = [size](int v32) { return v32 * size / 32; };
  Drawable target = state.buffer;
  XGCValues values{};
  values.line_width = std::max(2, scaled(4));
  values.cap_style = CapRound;
  values.line_style = LineSolid;
  XChangeGC(display_, gc_, GCLineWidth | GCCapStyle | GCLineStyle, &values);
  auto disc = [&](int cx, int cy, int d, std::uint32_t rgb) {
    XSetForeground(display_, gc_, PixelOf(rgb));
    XFillArc(display_, target, gc_, cx - d / 2, cy - d / 2, static_cast<unsigned>(d),
             static_cast<unsigned>(d), 0, 360 * 64);
  };
  auto line = [&](int x1, int y1, int x2, int y2, std::uint32_t rgb) {
    XSetForeground(display_, gc_, PixelOf(rgb));
    XDrawLine(display_, target, gc_, x + scaled(x1), y + scaled(y1), x + scaled(x2),
              y + scaled(y2));
  };
  int cx = x + size / 2, cy = y + size / 2;
  switch (kind) {
    case IconKind::Information:
      disc(cx, cy, size, 0x1E64C8);
      disc(cx, y + scaled(9), std::max(3, scaled(5)), 0xFFFFFF);
      line(16, 14, 16, 25, 0xFFFFFF);
      break;
    case IconKind::Question: {
      disc(cx, cy, size, 0x1E64C8);
      XSetForeground(display_, gc_, PixelOf(0xFFFFFF));
      XDrawArc(display_, target, gc_, x + scaled(11), y + scaled(6),
               static_cast<unsigned>(scaled(10)), static_cast<unsigned>(scaled(9)), -90 * 64,
               270 * 64);
      line(16, 15, 16, 19, 0xFFFFFF);
      disc(cx, y + scaled(25), std::max(3, scaled(5)), 0xFFFFFF);
      break;
    }
    case IconKind::Warning: {
      XPoint triangle[3] = {
          {static_cast<short>(cx), static_cast<short>(y + scaled(1))},
          {static_cast<short>(x + size - 1), static_cast<short>(y + size - scaled(2))},
          {static_cast<short>(x), static_cast<short>(y + size - scaled(2))}};
      XSetForeground(display_, gc_, PixelOf(0xF2C200));
      XFillPolygon(display_, target, gc_, triangle, 3, Convex, CoordModeOrigin);
      line(16, 10, 16, 20, 0x000000);
      disc(cx, y + scaled(25), std::max(3, scaled(4)), 0x000000);
      break;
    }
    case IconKind::Error:
      disc(cx, cy, size, 0xD02020);
      line(10, 10, 22, 22, 0xFFFFFF);
      line(22, 10, 10, 22, 0xFFFFFF);
      break;
    default:
      break;
  }
  values.line_width = 0;
  values.cap_style = CapButt;
  XChangeGC(display_, gc_, GCLineWidth | GCCapStyle, &values);
}

void X11Display::RedrawDialog(WindowRecord& record) {
  if (!record.dialog || !Usable()) return;
  DialogState& state = *record.dialog;
  // Drawn off screen and copied in one piece, so a hover change never flickers.
  FillRect(state.buffer, 0, 0, state.desc.clientSize.cx, state.desc.clientSize.cy, kFaceColour);
  for (const DialogControl& control : state.desc.controls) {
    switch (control.kind) {
      case DialogControl::Kind::PushButton:
      case DialogControl::Kind::DefaultPushButton:
        DrawButton(state, control);
        break;
      case DialogControl::Kind::Text:
        DrawTextBlock(state, control);
        break;
      case DialogControl::Kind::Icon:
        DrawIcon(state, control);
        break;
    }
  }
  XCopyArea(display_, state.buffer, record.id, gc_, 0, 0,
            static_cast<unsigned>(state.desc.clientSize.cx),
            static_cast<unsigned>(state.desc.clientSize.cy), 0, 0);
  XFlush(display_);
}

int X11Display::ControlAt(const DialogState& state, int x, int y) const {
  for (const DialogControl& control : state.desc.controls) {
    if (control.kind != DialogControl::Kind::PushButton &&
        control.kind != DialogControl::Kind::DefaultPushButton) {
      continue;
    }
    const RECT& r = control.rect;
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return control.id;
  }
  return 0;
}

NativeWindow X11Display::CreateDialogWindow(const DialogWindowDesc& desc) {
  if (!EnsureOpen()) {
    ReportCreateFailure("dialog");
    return 0;
  }
  LoadDialogFont();
  int width = std::max(1, static_cast<int>(desc.clientSize.cx));
  int height = std::max(1, static_cast<int>(desc.clientSize.cy));

  // Centred over the owner when it has one on screen, else over the screen.
  RECT area{0, 0, DisplayWidth(display_, screen_), DisplayHeight(display_, screen_)};
  XWindowAttributes ownerAttributes{};
  if (desc.owner != 0 && ForeignAttributes(desc.owner, &ownerAttributes) &&
      ownerAttributes.map_state == IsViewable) {
    int ox = 0, oy = 0;
    Window child = 0;
    ErrorTrap trap(display_);
    XTranslateCoordinates(display_, desc.owner, root_, 0, 0, &ox, &oy, &child);
    if (trap.Finish()) area = RECT{ox, oy, ox + ownerAttributes.width, oy + ownerAttributes.height};
  }
  int x = std::max(0, static_cast<int>(area.left + (area.right - area.left - width) / 2));
  int y = std::max(0, static_cast<int>(area.top + (area.bottom - area.top - height) / 2));

  XSetWindowAttributes attributes{};
  attributes.background_pixel = PixelOf(kFaceColour);
  attributes.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask |
                          ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                          LeaveWindowMask | FocusChangeMask;
  attributes.colormap = colormap_;
  Window id = XCreateWindow(display_, root_, x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 0, depth_, InputOutput, visual_,
                            CWBackPixel | CWEventMask | CWColormap, &attributes);
  if (id == 0) {
    ReportDiagnostic(Diagnostic::X11ServerRefused, ProgramName(), "dialog");
    return 0;
  }
  // The platform's class name for dialogs and message boxes.
  SetCommonProperties(id, "#32770", desc.title, true);
  if (desc.owner != 0) {
    XSetTransientForHint(display_, id, desc.owner);
    XChangeProperty(display_, id, atoms_.netWmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&atoms_.netWmStateModal), 1);
  }
  // Dialogs keep their size.
  XSizeHints size{};
  size.flags = PPosition | PMinSize | PMaxSize;
  size.x = x;
  size.y = y;
  size.min_width = size.max_width = width;
  size.min_height = size.max_height = height;
  XSetWMNormalHints(display_, id, &size);

  auto record = std::make_unique<WindowRecord>();
  record->role = WindowRecord::Role::Dialog;
  record->id = id;
  record->host = desc.owner;
  record->width = width;
  record->height = height;
  record->order = nextOrder_++;
  record->dialog = std::make_unique<DialogState>();
  DialogState& state = *record->dialog;
  state.desc = desc;
  state.desc.clientSize = SIZE{width, height};
  state.buffer = XCreatePixmap(display_, id, static_cast<unsigned>(width),
                               static_cast<unsigned>(height), static_cast<unsigned>(depth_));
  if (font_ != nullptr) state.draw = XftDrawCreate(display_, state.buffer, visual_, colormap_);
  WindowRecord& stored = *record;
  windows_[id] = std::move(record);
  CountLiveWindows(1);

  XMapRaised(display_, id);
  RedrawDialog(stored);
  // Without a window manager the dialog is viewable at once and can take the
  // focus now; with one, MapNotify hands it the focus when the frame is up.
  XSync(display_, False);
  XWindowAttributes mine{};
  if (ForeignAttributes(id, &mine) && mine.map_state == IsViewable) {
    ErrorTrap trap(display_);
    XSetInputFocus(display_, id, RevertToParent, CurrentTime);
    trap.Finish();
  }
  return static_cast<NativeWindow>(id);
}

void X11Display::SetDialogFocus(NativeWindow dialog, int focusedId) {
  WindowRecord* record = Find(dialog);
  if (record == nullptr || !record->dialog) return;
  record->dialog->focusedId = focusedId;
  RedrawDialog(*record);
}

}  // namespace platform::x11
