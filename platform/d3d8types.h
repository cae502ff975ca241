// Direct3D 8 data types that the surface library reads as plain data:
// format codes, boxes, palette entries and result codes. Pure data, so the
// conversion code can use them without depending on a device.
#pragma once

#include "platform/wintypes.h"

// Packs four characters into a DWORD with the first character in the lowest byte, so for
// 'D','X','T','1' the 'D' fills bits 0–7. Each char goes through BYTE first, so a char with its
// top bit set does not sign-extend into the higher bytes.
constexpr DWORD MAKEFOURCC(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<BYTE>(a)) |
         (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) |
         (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) |
         (static_cast<DWORD>(static_cast<BYTE>(d)) << 24);
}

// The underlying type is fixed to DWORD, so a format has a DWORD's size and can hold the
// four-character codes as well as the small numbers.
enum D3DFORMAT : DWORD {
  D3DFMT_UNKNOWN = 0,
  D3DFMT_R8G8B8 = 20,
  D3DFMT_A8R8G8B8 = 21,
  D3DFMT_X8R8G8B8 = 22,
  D3DFMT_R5G6B5 = 23,
  D3DFMT_X1R5G5B5 = 24,
  D3DFMT_A1R5G5B5 = 25,
  D3DFMT_A4R4G4B4 = 26,
  D3DFMT_R3G3B2 = 27,
  D3DFMT_A8 = 28,
  D3DFMT_A8R3G3B2 = 29,
  D3DFMT_X4R4G4B4 = 30,
  D3DFMT_A8P8 = 40,
  D3DFMT_P8 = 41,
  D3DFMT_L8 = 50,
  D3DFMT_A8L8 = 51,
  D3DFMT_A4L4 = 52,
  D3DFMT_V8U8 = 60,
  D3DFMT_L6V5U5 = 61,
  D3DFMT_X8L8V8U8 = 62,
  D3DFMT_Q8W8V8U8 = 63,
  D3DFMT_V16U16 = 64,
  D3DFMT_W11V11U10 = 65,
  D3DFMT_UYVY = MAKEFOURCC('U', 'Y', 'V', 'Y'),
  D3DFMT_YUY2 = MAKEFOURCC('Y', 'U', 'Y', '2'),
  D3DFMT_DXT1 = MAKEFOURCC('D', 'X', 'T', '1'),
  D3DFMT_DXT2 = MAKEFOURCC('D', 'X', 'T', '2'),
  D3DFMT_DXT3 = MAKEFOURCC('D', 'X', 'T', '3'),
  D3DFMT_DXT4 = MAKEFOURCC('D', 'X', 'T', '4'),
  D3DFMT_DXT5 = MAKEFOURCC('D', 'X', 'T', '5'),
  D3DFMT_D16 = 80,
  D3DFMT_INDEX16 = 101,
  D3DFMT_VERTEXDATA = 100,
};

// Checks MAKEFOURCC's byte order at compile time against the packed values of the four-character
// formats.
static_assert(D3DFMT_UYVY == 0x59565955u && D3DFMT_YUY2 == 0x32595559u &&
              D3DFMT_DXT1 == 0x31545844u && D3DFMT_DXT5 == 0x35545844u);

struct D3DBOX {
  UINT Left, Top, Right, Bottom, Front, Back;
};

// Four bytes per entry: three colour channels, then peFlags.
struct PALETTEENTRY {
  BYTE peRed, peGreen, peBlue, peFlags;
};

constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017Cu);
constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086Au);
