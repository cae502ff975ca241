// X input in the platform's terms, without a server. Expected values are
// the platform's numbers written out, so a wrong name in the code shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "platform/x11/event_translation.h"

#include <X11/X.h>
#include <X11/keysym.h>

namespace {

using platform::x11::ButtonInput;
using platform::x11::ButtonMessage;
using platform::x11::FocusMove;
using platform::x11::FocusMoveOf;
using platform::x11::InputMessage;
using platform::x11::KeyInput;
using platform::x11::KeyMessage;
using platform::x11::MotionMessage;
using platform::x11::PackPoint;

// Sign-extends a 32-bit pattern, so an expected value such as 0xC0010001 equals an LPARAM built
// from a negative 32-bit number instead of a large positive 64-bit one.
LPARAM Bits(std::uint32_t value) {
  return static_cast<LPARAM>(static_cast<std::int32_t>(value));
}

TEST(X11EventTranslation, KeysBecomeKeyMessages) {
  // KeyInput is filled positionally; as the case names show, its first flag marks a release and
  // its last a repeat.
  struct Case {
    const char* name;
    KeyInput key;
    UINT message;
    WPARAM vk;
    // Low 16 bits hold a count of 1, bits 16 to 23 the scan code (53 - 8 = 0x2D for x), and the
    // top bits add 0x20000000 under Alt, 0x40000000 on repeat and 0x80000000 more on release.
    LPARAM lParam;
  };
  // Key codes are the usual PC map's: Escape 9, x 53, Alt_L 64, F10 76,
  // keypad 1 / End 87; the scan code is the key code less 8.
  const Case cases[] = {
      {"Escape down", {false, 9, 0, XK_Escape, XK_Escape, false}, 0x0100, 0x1B, Bits(0x00010001)},
      {"Escape repeat", {false, 9, 0, XK_Escape, XK_Escape, true}, 0x0100, 0x1B, Bits(0x40010001)},
      {"Escape up", {true, 9, 0, XK_Escape, XK_Escape, true}, 0x0101, 0x1B, Bits(0xC0010001)},
      {"x with Shift", {false, 53, ShiftMask, XK_x, XK_X, false}, 0x0100, 'X', Bits(0x002D0001)},
      {"Alt itself", {false, 64, 0, XK_Alt_L, XK_Meta_L, false}, 0x0104, 0x12, Bits(0x00380001)},
      {"x under Alt", {false, 53, Mod1Mask, XK_x, XK_X, false}, 0x0104, 'X', Bits(0x202D0001)},
      {"x under Alt up", {true, 53, Mod1Mask, XK_x, XK_X, true}, 0x0105, 'X', Bits(0xE02D0001)},
      {"AltGr is no system key",
       {false, 53, Mod1Mask | ControlMask, XK_x, XK_X, false},
       0x0100,
       'X',
       Bits(0x002D0001)},
      {"F10", {false, 76, 0, XK_F10, XK_F10, false}, 0x0104, 0x79, Bits(0x00440001)},
      {"keypad End", {false, 87, 0, XK_KP_End, XK_KP_1, false}, 0x0100, 0x23, Bits(0x004F0001)},
      {"keypad 1 under Num Lock",
       {false, 87, Mod2Mask, XK_KP_End, XK_KP_1, false},
       0x0100,
       0x61,
       Bits(0x004F0001)},
      {"key without a code",
       {false, 200, 0, XK_VoidSymbol, 0, false},
       0x0100,
       0xFF,
       Bits(0x00C00001)},
      {"key code below 8", {false, 3, 0, XK_a, XK_A, false}, 0x0100, 'A', Bits(0x00000001)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected messages are 0x0100 and 0x0101 for plain keys and 0x0104 and 0x0105 for Alt
    // combinations, Alt itself and F10.
    InputMessage m = KeyMessage(c.key);
    EXPECT_EQ(m.message, c.message);
    EXPECT_EQ(m.wParam, c.vk);
    EXPECT_EQ(m.lParam, c.lParam);
  }
}

TEST(X11EventTranslation, ButtonsAndWheelsBecomeMouseMessages) {
  // A null expected result means the button produces no message.
  struct Case {
    const char* name;
    ButtonInput button;
    std::optional<InputMessage> expected;
  };
  // A point packs y into the high 16 bits and x into the low: window position (30, 40) gives (40
  // << 16) | 30; wheel messages carry the screen position (500, 300) instead.
  const LPARAM at = (40 << 16) | 30;
  // Wheels put 120 per notch, or 0xFF88 for -120 as 16 bits, in the high word of wParam; back and
  // forward put 1 or 2 there.
  const LPARAM onScreen = (300 << 16) | 500;
  const Case cases[] = {
      {"left down", {true, 1, 0, 30, 40, 500, 300}, InputMessage{0x0201, 0x0001, at}},
      {"left up", {false, 1, Button1Mask, 30, 40, 500, 300}, InputMessage{0x0202, 0, at}},
      {"right down with Shift",
       {true, 3, ShiftMask, 30, 40, 500, 300},
       InputMessage{0x0204, 0x0002 | 0x0004, at}},
      {"middle down with Control and left held",
       {true, 2, ControlMask | Button1Mask, 30, 40, 500, 300},
       InputMessage{0x0207, 0x0010 | 0x0008 | 0x0001, at}},
      {"wheel up, at the screen position",
       {true, 4, 0, 30, 40, 500, 300},
       InputMessage{0x020A, WPARAM{120} << 16, onScreen}},
      {"wheel down",
       {true, 5, 0, 30, 40, 500, 300},
       InputMessage{0x020A, WPARAM{0xFF88} << 16, onScreen}},
      {"wheel release says nothing", {false, 5, 0, 30, 40, 500, 300}, std::nullopt},
      {"wheel left",
       {true, 6, 0, 30, 40, 500, 300},
       InputMessage{0x020E, WPARAM{0xFF88} << 16, onScreen}},
      {"wheel right",
       {true, 7, 0, 30, 40, 500, 300},
       InputMessage{0x020E, WPARAM{120} << 16, onScreen}},
      {"back down",
       {true, 8, 0, 30, 40, 500, 300},
       InputMessage{0x020B, (WPARAM{1} << 16) | 0x0020, at}},
      {"forward up", {false, 9, 0, 30, 40, 500, 300}, InputMessage{0x020C, WPARAM{2} << 16, at}},
      {"an unknown button", {true, 10, 0, 30, 40, 500, 300}, std::nullopt},
      {"left of and above the window, as under a grab",
       {true, 1, 0, -1, -2, 0, 0},
       InputMessage{0x0201, 0x0001, Bits(0xFFFEFFFF)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<InputMessage> m = ButtonMessage(c.button);
    // Presence is asserted first so the expected value is never dereferenced when empty.
    ASSERT_EQ(m.has_value(), c.expected.has_value());
    if (!m) continue;
    EXPECT_EQ(m->message, c.expected->message);
    EXPECT_EQ(m->wParam, c.expected->wParam);
    EXPECT_EQ(m->lParam, c.expected->lParam);
  }
}

TEST(X11EventTranslation, MotionCarriesTheHeldButtonsAndTheWindowPosition) {
  // Left held gives 0x0001, right held 0x0002 and Shift 0x0004, the same bits as in the button
  // cases.
  InputMessage m = MotionMessage(Button1Mask | Button3Mask | ShiftMask, 5, 6);
  EXPECT_EQ(m.message, 0x0200u);
  EXPECT_EQ(m.wParam, 0x0001u | 0x0002u | 0x0004u);
  EXPECT_EQ(m.lParam, (6 << 16) | 5);
  // 0x12345 loses its top bits to 0x2345; -1 and -2 in the button cases pack the same way to
  // 0xFFFEFFFF.
  EXPECT_EQ(PackPoint(0x12345, 0), 0x2345) << "each coordinate keeps its low 16 bits";
}

TEST(X11EventTranslation, FocusMovesBetweenProgramsNotForGrabsOrInsideAWindow) {
  struct Case {
    bool focusIn;
    int mode;
    int detail;
    FocusMove expected;
  };
  // Grab and ungrab modes and an Inferior detail leave focus unchanged; WhileGrabbed still counts
  // as a move.
  const Case cases[] = {
      {true, NotifyNormal, NotifyNonlinear, FocusMove::In},
      {false, NotifyNormal, NotifyNonlinear, FocusMove::Out},
      {false, NotifyNormal, NotifyAncestor, FocusMove::Out},
      {true, NotifyWhileGrabbed, NotifyNonlinear, FocusMove::In},
      {false, NotifyGrab, NotifyNonlinear, FocusMove::Unchanged},
      {true, NotifyUngrab, NotifyNonlinear, FocusMove::Unchanged},
      {false, NotifyNormal, NotifyInferior, FocusMove::Unchanged},
      // Under PointerRoot focus, the window under the pointer hears of a
      // switch to another program only with this detail.
      {true, NotifyNormal, NotifyPointer, FocusMove::In},
      {false, NotifyNormal, NotifyPointer, FocusMove::Out},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.focusIn ? "FocusIn" : "FocusOut") << " mode " << c.mode
                                    << " detail " << c.detail);
    // FocusMoveOf takes the event kind, mode and detail as plain ints.
    EXPECT_EQ(FocusMoveOf(c.focusIn, c.mode, c.detail), c.expected);
  }
}

}  // namespace
