#pragma once
// Fonts of the controls: the design's font at the window's DPI, replaced by an
// installed CJK face when its own face is missing or cannot show the control's text.
// One font object serves every control that shows the same font.

#include "win32/WinApi.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "forms/Types.h"
#include "win32/Handles.h"

namespace forms::win32 {

using tessik::win32::UniqueDc;
using tessik::win32::UniqueFont;

// A forms colour as a GDI colour: system colours resolved.
COLORREF ToColorRef(TColor color);

// The logical font of `font` with the given character height (negative) in device pixels.
LOGFONTW ToLogFont(const TFont& font, LONG height);
// Back from what the font dialog chose: face, style, character set, point size in tenths, colour.
TFont FromChosenFont(const LOGFONTW& chosen, int pointSizeTenths, COLORREF color);

// A font object shared by the controls that show it; deleted when the last one lets go.
using SharedFont = std::shared_ptr<const UniqueFont>;

class FontCatalog {
 public:
  FontCatalog();

  struct Choice {
    SharedFont Font;
    bool Substituted = false;  // a fallback face, which shows CJK text
  };
  // The font for a control showing `text`, at `dpi`: the one object for that face, size,
  // style and character set while any control holds it.
  Choice Resolve(const TFont& font, std::wstring_view text, int dpi);
  // Whether `font` has a glyph for every visible character of `text`.
  bool Covers(HFONT font, std::wstring_view text);
  // The size `text` takes in `font` as a static control draws it: tabs expanded, "&"
  // marking the next character, a line per line break; an empty text is one line high.
  SIZE Measure(HFONT font, std::wstring_view text);
  bool Installed(const std::wstring& face);
  // The shared object for `logFont`, made if no control holds one; null if it cannot be made.
  SharedFont Shared(const LOGFONTW& logFont);

 private:
  // What tells two logical fonts apart here: face, height, style and character set.
  struct Key {
    std::wstring Face;
    LONG Height;
    LONG Weight;
    BYTE Italic, Underline, StrikeOut, Charset;
    auto operator<=>(const Key&) const = default;
  };

  UniqueDc dc_;  // a memory DC for glyph look-ups
  std::map<std::wstring, bool> installed_;
  std::map<Key, std::weak_ptr<const UniqueFont>> fonts_;
};

}  // namespace forms::win32
