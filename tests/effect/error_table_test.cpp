/*
 * Checks the error table against expected texts. Each listed code must give exactly its message,
 * and codes without a row must give the generic text. Composing a report must append the suffix
 * for its kind. Every row's message plus the longest suffix must fit the report buffer. The tests
 * call ErrorMessage, ComposeReportText, ReportIconStyle and ReportSuffix, and they read kErrorRows
 * directly to check that codes are unique and that the lengths fit.
 */
#include "effect/error_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// One expected row. The code is kept unsigned so that hex literals above 0x7FFFFFFF fit without
// narrowing, and it is cast to HRESULT only at the call.
struct MessageCase {
  std::uint32_t code;
  const char* message;
};

// Every row, spelled out again here so that a slip in the table's texts
// (a lost double space, a line break moved) shows up.
const MessageCase kMessages[] = {
    {0x8007000E, "Not enough memory."},
    {0x82000001,
     "Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirectX "
     "is correctly installed on your\nsystem.  Also make sure that this program\nwas compiled "
     "with header files that match\nthe installed DirectX DLLs."},
    {0x82000003, "Could not find any compatible Direct3D\ndevices."},
    {0x82000004,
     "This sample cannot run in a desktop\nwindow with the current display settings.\nPlease "
     "change your desktop settings to a\n16- or 32-bit display mode and re-run this\nsample."},
    {0x82000005, "No hardware-accelerated Direct3D devices\nwere found."},
    {0x82000006,
     "This sample requires functionality that is\nnot available on your Direct3D "
     "hardware\naccelerator."},
    {0x82000007,
     "Your Direct3D hardware accelerator cannot\nrender into a window.\nPress F2 while the app "
     "is running to see a\nlist of available devices and modes."},
    {0x82000008,
     "Your Direct3D hardware accelerator cannot\nrender into a window with the "
     "current\ndesktop display settings.\nPress F2 while the app is running to see a\nlist of "
     "available devices and modes."},
    {0x82000009,
     "This sample requires functionality that is\nnot available on your Direct3D "
     "hardware\naccelerator with the current desktop display\nsettings.\nPress F2 while the "
     "app is running to see a\nlist of available devices and modes."},
    {0x8200000A,
     "A D3D object has a non-zero reference\ncount (meaning things were not properly\ncleaned "
     "up)."},
    {0x8200000B, "Could not load required media."},
    {0x8200000C, "Could not reset the Direct3D device."},
    {0x8200000D, "Error allocating texture."},
    {0x8876017C, "Not enough video memory."},
};

const char kGeneric[] = "Generic application error. Enable\ndebug output for detailed information.";

TEST(ErrorTable, EveryCodeHasItsExactMessage) {
  // Comparing counts first makes a row added to the table but not to kMessages fail, since the
  // loop below visits only the listed codes.
  EXPECT_EQ(std::size(kMessages), kErrorRowCount);
  // EXPECT_STREQ compares contents, not pointers, and the code is streamed in hex to label a
  // failure.
  for (const MessageCase& c : kMessages)
    EXPECT_STREQ(c.message, ErrorMessage(static_cast<HRESULT>(c.code))) << std::hex << c.code;
}

TEST(ErrorTable, CodesWithoutARowGetTheGenericMessage) {
  // 0x82000002 sits in the middle of the effect's range and has no row on
  // purpose; the platform's other failures and success have none either.
  for (std::uint32_t code : {0x82000002u, 0x8200000Eu, 0x80004005u, 0x8876086Cu, 0u})
    EXPECT_STREQ(kGeneric, ErrorMessage(static_cast<HRESULT>(code))) << std::hex << code;
}

TEST(ErrorTable, ComposedTextCarriesTheSuffixOfItsKind) {
  struct Case {
    std::uint32_t code;
    ReportKind kind;
    std::string text;
    UINT icon;
  };
  const std::string exit = "\n\nThis sample will now exit.";
  const std::string reference =
      "\n\nSwitching to the reference rasterizer,\na software device that implements the "
      "entire\nDirect3D feature set, but runs very slowly.";
  // Kinds 7 and -1 lie outside the named kinds; these cases expect the bare message and the same
  // icon style as ReportWarning.
  const Case cases[] = {
      {0x82000002, ReportExit, kGeneric + exit, 0x10},
      {0x8200000D, ReportExit, "Error allocating texture." + exit, 0x10},
      {0x8200000D, ReportSwitchedToReference, "Error allocating texture." + reference, 0x30},
      {0x8200000D, ReportWarning, "Error allocating texture.", 0x30},
      {0x8200000D, static_cast<ReportKind>(7), "Error allocating texture.", 0x30},
      {0x8200000D, static_cast<ReportKind>(-1), "Error allocating texture.", 0x30},
  };
  for (const Case& c : cases) {
    char text[kReportTextSize];
    // Prefilling with 'x' means the comparison fails unless ComposeReportText writes its own
    // terminator.
    std::memset(text, 'x', sizeof text);
    ComposeReportText(static_cast<HRESULT>(c.code), c.kind, text);
    // c.text is a std::string, so EXPECT_EQ compares it by contents with the char array.
    EXPECT_EQ(c.text, text) << "kind " << c.kind;
    EXPECT_EQ(c.icon, ReportIconStyle(c.kind)) << "kind " << c.kind;
  }
}

TEST(ErrorTable, LongestMessageWithLongestSuffixFitsTheBuffer) {
  // Uses the longest suffix of the three named kinds, so pairing it with every message covers the
  // worst case.
  std::size_t longestSuffix = 0;
  for (ReportKind kind : {ReportWarning, ReportExit, ReportSwitchedToReference})
    longestSuffix = std::max(longestSuffix, std::strlen(ReportSuffix(kind)));
  // insert returns false in .second when the code is already present, which flags a duplicate row.
  std::set<HRESULT> codes;
  for (std::size_t i = 0; i < kErrorRowCount; ++i) {
    EXPECT_TRUE(codes.insert(kErrorRows[i].code).second) << kErrorRows[i].name << " twice";
    // The strict less-than leaves room for the terminating null.
    EXPECT_LT(std::strlen(kErrorRows[i].message) + longestSuffix, kReportTextSize)
        << kErrorRows[i].name;
  }
}

}  // namespace
