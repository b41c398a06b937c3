#pragma once
// Value types shared by the form layer, its backends and the windows built on it.

#include <cstdint>
#include <string>

namespace forms {

// Character sets of a font, with the values the stored settings keep.
inline constexpr std::uint8_t ANSI_CHARSET = 0;
inline constexpr std::uint8_t DEFAULT_CHARSET = 1;
inline constexpr std::uint8_t GB2312_CHARSET = 134;

// The virtual keys the windows react to.
inline constexpr unsigned short VK_RETURN = 13;
inline constexpr unsigned short VK_ESCAPE = 27;

// A message box's answer: its OK button.
inline constexpr int IDOK = 1;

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

// What a form's message map is told, in the form layer's own numbers. A backend translates its
// window system's events into these; what the map passes on comes back to the form as verbs
// (TForm::DefaultHandler). Numbers from FirstProgramMessage up are the program's own (a tray
// icon's callback message) and the shell's (Shell::TaskbarCreatedMessage), passed as they are.
struct TMessage {
  unsigned Msg = 0;
  std::uintptr_t WParam = 0;
  std::intptr_t LParam = 0;
  std::intptr_t Result = 0;
};

inline constexpr unsigned FirstProgramMessage = 0x0400;

// A command to a top-level window, from its frame (title-bar buttons, system menu, Alt+F4),
// the taskbar or the program: WindowCommandMessage, with the command as WParam.
enum class WindowCommand : unsigned { Minimize = 1, Maximize, Restore, Close };
inline constexpr unsigned WindowCommandMessage = 1;

constexpr TMessage CommandMessage(WindowCommand command) {
  return {WindowCommandMessage, static_cast<std::uintptr_t>(command), 0, 0};
}
constexpr WindowCommand CommandOf(const TMessage& message) { return static_cast<WindowCommand>(message.WParam); }

// The pointer over a tray icon: the icon's callback message (TrayRecord::CallbackMessage), with
// the icon's id as WParam and the event as LParam.
enum class TrayEvent : unsigned {
  Other = 0,  // anything a shell reports beyond these
  Move,
  LeftPress,
  LeftRelease,
  LeftDoubleClick,
  RightPress,
  RightRelease,
  RightDoubleClick,
  MiddlePress,
  MiddleRelease,
};

constexpr TMessage TrayMessage(unsigned callbackMessage, unsigned id, TrayEvent event) {
  return {callbackMessage, id, static_cast<std::intptr_t>(event), 0};
}
constexpr TrayEvent TrayEventOf(const TMessage& message) { return static_cast<TrayEvent>(message.LParam); }

// The message boxes the windows show, each with one OK button.
enum class MessageBoxKind : unsigned {
  Error,          // error icon: the application's error box
  Warning,        // warning icon: a failure told at start-up
  UrgentWarning,  // warning icon, above every window and brought to the front: a failure
                  // told while the window may be hidden or behind others
};

}  // namespace forms
