#pragma once
// The form layer's fonts and colours on Qt. The designs name Windows faces: "宋体" becomes an
// installed Song/Ming CJK face and "MS Sans Serif" the desktop's sans; sizes stay the design's
// pixels at 96 DPI, which Qt scales with the screen.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QString>
#include <optional>
#include <string>

#include "forms/Types.h"

class QWidget;

namespace forms::qt {

// The installed face that stands in for a design's face; other faces are taken as named.
QString FaceFor(const std::string& name);
// The font a control shows for `font`: face, pixel height and style (character sets have no
// meaning for Qt's Unicode text, and colours go into the palette).
QFont ToQFont(const TFont& font);
// The same font in points, as a font dialog shows it.
QFont ToQFontInPoints(const TFont& font);
// What the user chose in a font dialog, with the colour and character set of `previous`.
TFont FromQFont(const QFont& font, const TFont& previous);

// An explicit colour (0x00BBGGRR); none for a system colour, which the palette already has.
std::optional<QColor> ToQColor(TColor color);

// Puts the font on the widget and its colour into the palette `role` (the system colour
// when the font's colour is one).
void ApplyFont(QWidget& widget, const TFont& font, QPalette::ColorRole role);

// The picture of a resource name, every size of it, decoded from the program's embedded
// images; QtBackend::Icon keeps each one decoded.
QIcon DecodeIcon(const std::string& name);

}  // namespace forms::qt
