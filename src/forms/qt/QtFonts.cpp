/*
 * Turns the designs' font, colour and image names into Qt objects. A face name is first resolved
 * to an installed family, and both font builders start from that result; applying a font to a
 * widget also writes its colour into one palette role. Face names and icons are looked up once and
 * then kept for the life of the process in unlocked static tables, so calls belong on one thread.
 */
#include "forms/qt/QtFonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHash>
#include <QPixmap>
#include <QStringList>
#include <QWidget>
#include <cmath>

#include "forms/qt/EmbeddedImages.h"
#include "forms/qt/QtText.h"

namespace forms::qt {

namespace {

// Song (Ming) faces first, as "宋体" is one; then CJK faces of other styles, so that the
// text still renders where no Song face is installed.
const QStringList& SongFaces() {
  static const QStringList faces{
      QStringLiteral("SimSun"),           QStringLiteral("NSimSun"),
      QStringLiteral("AR PL UMing CN"),   QStringLiteral("AR PL SungtiL GB"),
      QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Source Han Serif SC"),
      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"),
      QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Droid Sans Fallback"),
  };
  return faces;
}

// The faces of Debian's CJK font packages that cover Simplified Chinese, sans styles first:
// the package depends on one of fonts-arphic-uming, fonts-noto-cjk and fonts-wqy-zenhei.
const QStringList& CjkSansFaces() {
  static const QStringList faces{
      QStringLiteral("Noto Sans CJK SC"),  QStringLiteral("Source Han Sans SC"),
      QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("WenQuanYi Micro Hei"),
      QStringLiteral("Droid Sans Fallback"), QStringLiteral("AR PL UMing CN"),
      QStringLiteral("Noto Serif CJK SC"),
  };
  return faces;
}

// Keeps the order of the given list, which is the order of preference.
QStringList Installed(const QStringList& faces) {
  QStringList installed;
  for (const auto& face : faces)
    if (QFontDatabase::hasFamily(face)) installed << face;
  return installed;
}

// With nothing installed, value(0) gives an empty string, which FaceFor takes as no match.
QString FirstInstalled(const QStringList& faces) { return Installed(faces).value(0); }

}  // namespace

QString FaceFor(const std::string& name) {
  static QHash<QString, QString> cache;
  const QString named = ToQt(name);
  if (auto found = cache.constFind(named); found != cache.constEnd()) return *found;
  QString face;
  // The Chinese names must match exactly, the Latin ones in any case.
  if (named == QStringLiteral("宋体") || named == QStringLiteral("新宋体") ||
      named.compare(QStringLiteral("SimSun"), Qt::CaseInsensitive) == 0) {
    face = FirstInstalled(SongFaces());
  } else if (named.compare(QStringLiteral("MS Sans Serif"), Qt::CaseInsensitive) == 0 ||
             named.compare(QStringLiteral("MS Shell Dlg"), Qt::CaseInsensitive) == 0) {
    face = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    // The desktop's sans is Latin (DejaVu on a plain Debian): its Chinese comes from whichever
    // CJK face is installed, in this order, rather than from fontconfig's pick for the locale.
    QFont::insertSubstitutions(face, Installed(CjkSansFaces()));
  }
  // Also reached when no Song face is installed: the name goes to Qt as it is, and Qt's own font
  // matching picks a face.
  if (face.isEmpty()) face = named;
  cache.insert(named, face);
  return face;
}

namespace {

void ApplyStyle(QFont& qfont, unsigned style) {
  qfont.setBold((style & fsBold) != 0);
  qfont.setItalic((style & fsItalic) != 0);
  qfont.setUnderline((style & fsUnderline) != 0);
  qfont.setStrikeOut((style & fsStrikeOut) != 0);
}

}  // namespace

QFont ToQFont(const TFont& font) {
  QFont qfont(FaceFor(font.Name));
  // A size of zero or less leaves Qt's default size.
  if (font.Size > 0) qfont.setPixelSize(font.PixelHeight());
  ApplyStyle(qfont, font.Style);
  return qfont;
}

QFont ToQFontInPoints(const TFont& font) {
  QFont qfont(FaceFor(font.Name));
  if (font.Size > 0) qfont.setPointSize(font.Size);
  ApplyStyle(qfont, font.Style);
  return qfont;
}

// The size stays that of the previous font if Qt reports neither a point nor a pixel size.
TFont FromQFont(const QFont& qfont, const TFont& previous) {
  TFont font = previous;
  font.Name = FromQt(qfont.family());
  // Qt gives -1 here for a font whose size was set in pixels.
  if (qfont.pointSizeF() > 0) {
    // Rounded, since a plain cast could lose a tenth to floating-point error; 10.5 points pass as
    // 105.
    font.Size = PointsFromTenths(static_cast<int>(std::lround(qfont.pointSizeF() * 10)));
  } else if (qfont.pixelSize() > 0) {
    // Pixels at 96 DPI to the nearest point: 13 pixels give (936 + 48) / 96 = 10.
    font.Size = (qfont.pixelSize() * 72 + 48) / 96;
  }
  font.Style = (qfont.bold() ? unsigned{fsBold} : 0u) | (qfont.italic() ? unsigned{fsItalic} : 0u) |
               (qfont.underline() ? unsigned{fsUnderline} : 0u) |
               (qfont.strikeOut() ? unsigned{fsStrikeOut} : 0u);
  return font;
}

std::optional<QColor> ToQColor(TColor color) {
  // The top bit marks a system colour, which has no RGB value of its own.
  if (color & 0x80000000u) return std::nullopt;
  // Red is in the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255.
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

void ApplyFont(QWidget& widget, const TFont& font, QPalette::ColorRole role) {
  widget.setFont(ToQFont(font));
  QPalette palette = widget.palette();
  // Read from the application, as the widget's own palette may still hold a colour set by an
  // earlier call.
  const QPalette system = QApplication::palette(&widget);
  if (const auto color = ToQColor(font.Color)) {
    palette.setColor(QPalette::Active, role, *color);
    palette.setColor(QPalette::Inactive, role, *color);
    // Disabled controls keep the system's greyed text, as on Windows.
    palette.setColor(QPalette::Disabled, role, system.color(QPalette::Disabled, role));
  } else {
    // Undoes an explicit colour from before, in each group.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
      palette.setColor(group, role, system.color(group, role));
  }
  widget.setPalette(palette);
}

QIcon IconFor(const std::string& name) {
  static QHash<QString, QIcon> cache;
  const QString key = ToQt(name);
  if (auto found = cache.constFind(key); found != cache.constEnd()) return *found;
  QIcon icon;
  for (const auto& image : EmbeddedImages()) {
    // The search goes on after a match, as each entry of the same name adds its picture to the one
    // icon.
    if (key != QLatin1String(image.Name)) continue;
    QPixmap pixmap;
    if (pixmap.loadFromData(image.Data, static_cast<uint>(image.Length), "PNG")) icon.addPixmap(pixmap);
  }
  // An unknown name is kept too, as an empty icon, so it isn't searched for again.
  cache.insert(key, icon);
  return icon;
}

}  // namespace forms::qt
