#pragma once
// Value types shared by the form layer, its backends and the windows built on it.

#include <cstdint>
#include <string>

namespace forms {

// A colour as 0x00BBGGRR (red in the low byte), or one of the system colours below.
using TColor = std::uint32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clBlue = 0xFF0000;
// System colours carry the high bit and the COLOR_* index in the low byte.
inline constexpr TColor clWindowText = 0x80000008;
inline constexpr TColor clBtnFace = 0x8000000F;

inline constexpr std::uint8_t DEFAULT_CHARSET = 1;
inline constexpr std::uint8_t ANSI_CHARSET = 0;
inline constexpr std::uint8_t GB2312_CHARSET = 134;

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

// Message box flags and answers, with the platform's values.
inline constexpr unsigned MB_OK = 0x00;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_SYSTEMMODAL = 0x1000;
inline constexpr unsigned MB_SETFOREGROUND = 0x10000;
inline constexpr unsigned MB_TOPMOST = 0x40000;
inline constexpr int IDOK = 1;

// Virtual keys the windows react to.
inline constexpr unsigned short VK_RETURN = 13;
inline constexpr unsigned short VK_ESCAPE = 27;

// Window messages the windows' message maps name.
inline constexpr unsigned WM_USER = 0x0400;
inline constexpr unsigned WM_SYSCOMMAND = 0x0112;
inline constexpr unsigned WM_MOUSEMOVE = 0x0200;
inline constexpr unsigned WM_LBUTTONDOWN = 0x0201;
inline constexpr unsigned WM_LBUTTONUP = 0x0202;
inline constexpr unsigned WM_LBUTTONDBLCLK = 0x0203;
inline constexpr unsigned WM_RBUTTONDOWN = 0x0204;
inline constexpr unsigned WM_RBUTTONUP = 0x0205;
inline constexpr unsigned WM_RBUTTONDBLCLK = 0x0206;
inline constexpr unsigned WM_MBUTTONDOWN = 0x0207;
inline constexpr unsigned WM_MBUTTONUP = 0x0208;

// System commands (WM_SYSCOMMAND's first parameter). The system keeps the low four bits
// for itself (which part of the frame sent it): compare SysCommandCode(wParam).
inline constexpr unsigned SC_MOVE = 0xF010;
inline constexpr unsigned SC_MINIMIZE = 0xF020;
inline constexpr unsigned SC_MAXIMIZE = 0xF030;
inline constexpr unsigned SC_CLOSE = 0xF060;
inline constexpr unsigned SC_RESTORE = 0xF120;
constexpr unsigned SysCommandCode(std::uintptr_t wParam) { return static_cast<unsigned>(wParam & 0xFFF0); }

}  // namespace forms
