#pragma once
// A window's design as data: the form and every control in it. Both backends build
// their windows from these tables, so the designs are written once.

#include <optional>
#include <string>
#include <vector>

#include "forms/Types.h"

namespace forms {

enum class ControlKind { Memo, ComboBox, Button, Label, Panel, GroupBox, Edit };
enum class Align { None, Top, Bottom };
enum class Cursor { Default, HandPoint };
enum class Bevel { None, Lowered };
enum class BorderStyle { Single, Dialog };

struct ControlDesign {
  std::string Name;
  ControlKind Kind = ControlKind::Label;
  std::string Parent;  // empty: the form itself
  TRect Bounds;        // 96-DPI pixels, relative to the parent's client area
  Align Alignment = Align::None;
  std::string Caption;        // caption or initial text
  std::optional<TFont> Font;  // none: the parent's font
  int TabOrder = -1;          // -1: not a tab stop
  Cursor CursorKind = Cursor::Default;
  bool VerticalScrollBar = false;  // memo
  int MaxLength = 0;               // edit: characters the user may type; 0 no limit
  Bevel BevelOuter = Bevel::None;  // panel
  int ItemHeight = 0;              // combo box list items; 0 the default
  bool IsDefault = false;          // button that Enter clicks
  // Label: sized to its caption in its font, from its design's left and top (the design's
  // width and height are then not used).
  bool AutoSize = true;
};

struct MenuItemDesign {
  std::string Name;
  std::string Caption;  // "-" is a separator
};

struct MenuDesign {
  std::string Name;
  std::vector<MenuItemDesign> Items;
};

// The form library's default font for a form: "MS Sans Serif", 8 pt, window text, default
// character set.
TFont DefaultFormFont();

struct FormDesign {
  std::string Name;
  std::string Caption;
  int ClientWidth = 0;
  int ClientHeight = 0;
  BorderStyle Border = BorderStyle::Single;
  bool MinimizeButton = false;  // the system menu and close box are always there
  bool StayOnTop = false;
  TFont Font;
  TColor Color = clBtnFace;
  std::string IconName;  // resource name; empty for none
  std::vector<ControlDesign> Controls;
  std::vector<MenuDesign> Menus;

  const ControlDesign* Find(const std::string& name) const;
};

}  // namespace forms
