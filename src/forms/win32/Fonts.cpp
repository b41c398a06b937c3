#include "forms/win32/Fonts.h"

#include <algorithm>
#include <vector>

#include "forms/win32/Dpi.h"
#include "win32/ScopedDc.h"
#include "win32/Utf16.h"

namespace forms::win32 {

using tessik::win32::Narrow;
using tessik::win32::Widen;

namespace {

// Faces with the glyphs of the Simplified Chinese interface, first choice first: the
// Windows ones, then those of Linux desktops (which Wine sees on this kind of machine).
constexpr const wchar_t* kCjkFaces[] = {
    L"SimSun",
    L"NSimSun",
    L"Microsoft YaHei",
    L"SimHei",
    L"WenQuanYi Micro Hei",
    L"WenQuanYi Zen Hei",
    L"Noto Sans CJK SC",
    L"Noto Sans SC",
    L"Source Han Sans SC",
    L"Droid Sans Fallback",
    L"AR PL UMing CN",
};

int CALLBACK OnFontFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;  // one match is enough
}

void CopyFace(LOGFONTW& logFont, std::wstring_view face) {
  const std::size_t length = std::min<std::size_t>(face.size(), LF_FACESIZE - 1);
  std::copy_n(face.data(), length, logFont.lfFaceName);
  logFont.lfFaceName[length] = L'\0';
}

}  // namespace

COLORREF ToColorRef(TColor color) {
  if (color & 0x80000000u) return ::GetSysColor(static_cast<int>(color & 0xFFu));
  return color & 0x00FFFFFFu;
}

LOGFONTW ToLogFont(const TFont& font, LONG height) {
  LOGFONTW logFont{};
  logFont.lfHeight = height;
  logFont.lfWeight = (font.Style & fsBold) ? FW_BOLD : FW_NORMAL;
  logFont.lfItalic = (font.Style & fsItalic) ? TRUE : FALSE;
  logFont.lfUnderline = (font.Style & fsUnderline) ? TRUE : FALSE;
  logFont.lfStrikeOut = (font.Style & fsStrikeOut) ? TRUE : FALSE;
  logFont.lfCharSet = font.Charset;
  logFont.lfOutPrecision = OUT_DEFAULT_PRECIS;
  logFont.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  logFont.lfQuality = DEFAULT_QUALITY;
  logFont.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
  CopyFace(logFont, Widen(font.Name));
  return logFont;
}

TFont FromChosenFont(const LOGFONTW& chosen, int pointSizeTenths, COLORREF color) {
  TFont font;
  font.Name = Narrow(chosen.lfFaceName);
  font.Size = PointsFromTenths(pointSizeTenths);
  font.Color = color;
  font.Charset = chosen.lfCharSet;
  font.Style = (chosen.lfWeight >= FW_BOLD ? fsBold : 0u) | (chosen.lfItalic ? fsItalic : 0u) |
               (chosen.lfUnderline ? fsUnderline : 0u) | (chosen.lfStrikeOut ? fsStrikeOut : 0u);
  return font;
}

FontCatalog::FontCatalog() : dc_(::CreateCompatibleDC(nullptr)) {}

bool FontCatalog::Installed(const std::wstring& face) {
  if (face.empty()) return false;
  if (auto known = installed_.find(face); known != installed_.end()) return known->second;
  LOGFONTW query{};
  query.lfCharSet = DEFAULT_CHARSET;
  CopyFace(query, face);
  bool found = false;
  ::EnumFontFamiliesExW(dc_.get(), &query, OnFontFamily, reinterpret_cast<LPARAM>(&found), 0);
  installed_.emplace(face, found);
  return found;
}

bool FontCatalog::Covers(HFONT font, std::wstring_view text) {
  // Line breaks, tabs and surrogate halves have no glyph of their own; leave them out.
  std::wstring visible;
  visible.reserve(text.size());
  for (const wchar_t unit : text)
    if (unit >= L' ' && (unit < 0xD800 || unit > 0xDFFF)) visible.push_back(unit);
  if (visible.empty()) return true;

  std::vector<WORD> glyphs(visible.size());
  DWORD mapped = GDI_ERROR;
  {
    const tessik::win32::ScopedSelectObject selected(dc_.get(), font);
    mapped = ::GetGlyphIndicesW(dc_.get(), visible.c_str(), static_cast<int>(visible.size()), glyphs.data(),
                                GGI_MARK_NONEXISTING_GLYPHS);
  }
  if (mapped == GDI_ERROR) return false;
  return std::none_of(glyphs.begin(), glyphs.end(), [](WORD glyph) { return glyph == 0xFFFF; });
}

SIZE FontCatalog::Measure(HFONT font, std::wstring_view text) {
  const tessik::win32::ScopedSelectObject selected(dc_.get(), font);
  RECT extent{0, 0, 0, 0};
  if (text.empty()) {
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc_.get(), &metrics);
    extent.bottom = metrics.tmHeight;
  } else {
    ::DrawTextW(dc_.get(), text.data(), static_cast<int>(text.size()), &extent, DT_CALCRECT | DT_LEFT | DT_EXPANDTABS);
  }
  return {extent.right - extent.left, extent.bottom - extent.top};
}

SharedFont FontCatalog::Shared(const LOGFONTW& logFont) {
  const Key key{logFont.lfFaceName, logFont.lfHeight,    logFont.lfWeight, logFont.lfItalic,
                logFont.lfUnderline, logFont.lfStrikeOut, logFont.lfCharSet};
  if (const auto known = fonts_.find(key); known != fonts_.end()) {
    if (SharedFont held = known->second.lock()) return held;
  }
  UniqueFont made(::CreateFontIndirectW(&logFont));
  if (!made) return nullptr;
  // Fonts no control holds any more leave the catalog as new ones come.
  std::erase_if(fonts_, [](const auto& entry) { return entry.second.expired(); });
  auto shared = std::make_shared<const UniqueFont>(std::move(made));
  fonts_[key] = shared;
  return shared;
}

FontCatalog::Choice FontCatalog::Resolve(const TFont& font, std::wstring_view text, int dpi) {
  const LONG height = -ScaleToDpi(font.PixelHeight(), dpi);
  LOGFONTW logFont = ToLogFont(font, height);

  if (Installed(logFont.lfFaceName)) {
    SharedFont own = Shared(logFont);
    if (own && Covers(own->get(), text)) return {std::move(own), false};
  }
  // The same size, style and character set in the first CJK face that shows the text;
  // failing that, the first one installed at all.
  SharedFont firstInstalled;
  for (const wchar_t* face : kCjkFaces) {
    if (!Installed(face)) continue;
    CopyFace(logFont, face);
    SharedFont candidate = Shared(logFont);
    if (!candidate) continue;
    if (Covers(candidate->get(), text)) return {std::move(candidate), true};
    if (!firstInstalled) firstInstalled = std::move(candidate);
  }
  if (firstInstalled) return {std::move(firstInstalled), true};
  return {Shared(ToLogFont(font, height)), false};
}

}  // namespace forms::win32
