// Reading dialog templates: both binary layouts, and no read past the end
// of a damaged one.
#include <gtest/gtest.h>

#include "platform/core/dialog_template.h"
#include "platform_test_support.h"

namespace {

using platform_test::DialogTemplateWriter;

constexpr DWORD kDialogStyle = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;

std::vector<BYTE> PlainTemplate() {
  return DialogTemplateWriter(kDialogStyle, 0, 0, 186, 95, "Kaleth")
      .Button(IDOK, "OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 129, 7, 50, 14)
      .Button(IDCANCEL, "Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 129, 24, 50,
              14)
      .Bytes();
}

// The extended layout of the same dialog, written out by hand.
std::vector<BYTE> ExtendedTemplate() {
  std::vector<BYTE> b;
  auto word = [&](WORD w) {
    b.push_back(static_cast<BYTE>(w));
    b.push_back(static_cast<BYTE>(w >> 8));
  };
  auto dword = [&](DWORD d) {
    word(static_cast<WORD>(d));
    word(static_cast<WORD>(d >> 16));
  };
  auto text = [&](const char* s) {
    for (; *s; ++s) word(static_cast<BYTE>(*s));
    word(0);
  };
  word(1);
  word(0xFFFF);
  dword(0);  // help id
  dword(0);  // extended style
  dword(kDialogStyle);
  word(2);
  for (WORD v : {0, 0, 186, 95}) word(v);
  word(0);
  word(0);
  text("Kaleth");
  word(8);         // points
  word(400);       // weight
  b.push_back(0);  // italic
  b.push_back(1);  // character set
  text("MS Sans Serif");
  struct Item {
    int id;
    const char* text;
    DWORD style;
    short y;
  };
  for (const Item& item :
       {Item{IDOK, "OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 7},
        Item{IDCANCEL, "Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 24}}) {
    while (b.size() % 4) b.push_back(0);
    dword(0);
    dword(0);
    dword(item.style);
    for (short v : {short{129}, item.y, short{50}, short{14}}) word(static_cast<WORD>(v));
    dword(static_cast<DWORD>(item.id));
    word(0xFFFF);
    word(0x0080);
    text(item.text);
    word(0);
  }
  return b;
}

TEST(PlatformDialogTemplate, BothLayoutsReadTheSameDialog) {
  for (const auto& bytes : {PlainTemplate(), ExtendedTemplate()}) {
    platform::DialogTemplate t;
    ASSERT_TRUE(platform::ParseDialogTemplate(bytes.data(), bytes.size(), &t));
    EXPECT_EQ(t.style, kDialogStyle);
    EXPECT_EQ(t.cx, 186);
    EXPECT_EQ(t.cy, 95);
    EXPECT_EQ(t.title, "Kaleth");
    EXPECT_EQ(t.pointSize, 8);
    EXPECT_EQ(t.fontName, "MS Sans Serif");
    ASSERT_EQ(t.items.size(), 2u);
    EXPECT_EQ(t.items[0].id, IDOK);
    EXPECT_EQ(t.items[0].classAtom, 0x80);
    EXPECT_EQ(t.items[0].text, "OK");
    EXPECT_EQ(t.items[0].style & BS_TYPEMASK, BS_DEFPUSHBUTTON);
    EXPECT_EQ(t.items[1].id, IDCANCEL);
    EXPECT_EQ(t.items[1].y, 24);
    EXPECT_EQ(t.items[1].text, "Cancel");
  }
}

// Every shorter prefix is refused, and the reader never looks past it (the
// prefix is copied into a buffer of exactly its size, so a sanitizer sees
// any overread).
TEST(PlatformDialogTemplate, EveryTruncationIsRefused) {
  for (const auto& bytes : {PlainTemplate(), ExtendedTemplate()}) {
    for (std::size_t size = 0; size < bytes.size(); ++size) {
      std::vector<BYTE> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
      platform::DialogTemplate t;
      EXPECT_FALSE(platform::ParseDialogTemplate(prefix.data(), prefix.size(), &t)) << size;
    }
  }
  platform::DialogTemplate t;
  EXPECT_FALSE(platform::ParseDialogTemplate(nullptr, 10, &t));
}

}  // namespace
