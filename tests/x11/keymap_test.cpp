// X keys in the platform's terms, without a server.
#include <gtest/gtest.h>

#include "platform/x11/keymap.h"

#include <X11/keysym.h>

namespace {

using platform::x11::KeyMessageLParam;
using platform::x11::VirtualKeyFromKeysym;

struct KeyCase {
  unsigned long keysym;
  UINT vk;
  bool extended;
};

TEST(X11Keymap, KeysymsGiveThePlatformsVirtualKeys) {
  // The platform's numbers written out, so a wrong name in the table shows.
  const KeyCase cases[] = {
      {XK_a, 'A', false},          {XK_Z, 'Z', false},         {XK_0, '0', false},
      {XK_9, '9', false},          {XK_F1, 0x70, false},       {XK_F12, 0x7B, false},
      {XK_Escape, 0x1B, false},    {XK_Return, 0x0D, false},   {XK_KP_Enter, 0x0D, true},
      {XK_space, 0x20, false},     {XK_Tab, 0x09, false},      {XK_BackSpace, 0x08, false},
      {XK_Shift_R, 0x10, false},   {XK_Control_R, 0x11, true}, {XK_Alt_L, 0x12, false},
      {XK_Left, 0x25, true},       {XK_Down, 0x28, true},      {XK_KP_Left, 0x25, false},
      {XK_Delete, 0x2E, true},     {XK_KP_5, 0x65, false},     {XK_KP_Add, 0x6B, false},
      {XK_semicolon, 0xBA, false}, {XK_minus, 0xBD, false},    {XK_bracketright, 0xDD, false},
      {XK_Super_L, 0x5B, true},    {XK_Num_Lock, 0x90, true},  {XK_Pause, 0x13, false},
  };
  for (const KeyCase& c : cases) {
    auto vk = VirtualKeyFromKeysym(c.keysym);
    EXPECT_EQ(vk.code, c.vk) << std::hex << c.keysym;
    EXPECT_EQ(vk.extended, c.extended) << std::hex << c.keysym;
  }
  EXPECT_EQ(VirtualKeyFromKeysym(XK_VoidSymbol).code, 0u);
}

TEST(X11Keymap, KeyMessageLParamCarriesScanCodeAndTransitionBits) {
  // Escape pressed: repeat 1, scan code 1.
  EXPECT_EQ(KeyMessageLParam(1, false, false, false, false), 0x00010001);
  // A held key's repeat has the previous-state bit.
  EXPECT_EQ(KeyMessageLParam(0x1E, false, false, true, false), 0x401E0001);
  // Release of an extended key with Alt down: every high bit, sign-extended.
  EXPECT_EQ(KeyMessageLParam(0x4B, true, true, true, true),
            static_cast<LPARAM>(static_cast<std::int32_t>(0xE14B0001u)));
}

}  // namespace
