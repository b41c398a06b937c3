#pragma once
// Value types shared by the form layer, its backends and the windows built on it.

#include <cstdint>
#include <string>

namespace forms {

// The Win32 constants the windows name (character sets, message box flags, keys, messages,
// system commands, registry types, tray flags), with the platform's values.
#define TESSIK_CONSTANT(type, name, value) inline constexpr type name = value;
#include "win32/Constants.inc"
#undef TESSIK_CONSTANT

// A colour as 0x00BBGGRR (red in the low byte), or one of the system colours below.
using TColor = std::uint32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clBlue = 0xFF0000;
// System colours carry the high bit and the COLOR_* index in the low byte.
inline constexpr TColor clWindowText = 0x80000008;
inline constexpr TColor clBtnFace = 0x8000000F;

enum FontStyle : unsigned {
  fsBold = 1,
  fsItalic = 2,
  fsUnderline = 4,
  fsStrikeOut = 8,
};

// A font as the windows see it: face, size in points (pixels at 96 DPI are
// size * 96 / 72, rounded), colour, character set and style flags.
struct TFont {
  std::string Name;
  int Size = 8;
  TColor Color = clWindowText;
  std::uint8_t Charset = DEFAULT_CHARSET;
  unsigned Style = 0;

  // Character height in pixels at 96 DPI.
  int PixelHeight() const { return (Size * 96 * 2 + 72) / (72 * 2); }
  bool operator==(const TFont&) const = default;
};

// The whole point size nearest a size of `tenths` tenths of a point (not negative), as the
// font dialog reports it: halves go up, so 10.5 pt (105) is 11, not 10.
constexpr int PointsFromTenths(int tenths) { return (tenths + 5) / 10; }

struct TRect {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  bool operator==(const TRect&) const = default;
};

// A window message as the form's message map sees it.
struct TMessage {
  unsigned Msg = 0;
  std::uintptr_t WParam = 0;
  std::intptr_t LParam = 0;
  std::intptr_t Result = 0;
};

// The system keeps the low four bits of a system command for itself (which part of the
// frame sent it): compare SysCommandCode(wParam) with the SC_* constants.
constexpr unsigned SysCommandCode(std::uintptr_t wParam) { return static_cast<unsigned>(wParam & 0xFFF0); }

}  // namespace forms
